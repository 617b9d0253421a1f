// SPDX-License-Identifier: MIT
// os_fill (os.h): getrandom(2) with retries; in WebAssembly the host's
// crypto.getRandomValues.
#include "crypto/random/os.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#else
#include <sys/random.h>
#endif

#include <cerrno>
#include <cstring>
#include <string>

#include "diagnostics/fatal.h"
#include "util/ct_check.h"

namespace crypto::random {

#ifdef __EMSCRIPTEN__

namespace {

// The host's cryptographic generator (Web Crypto, in browsers, workers and
// Node) straight into the module's memory: one call per 65,536 bytes, its
// limit, not emscripten's getentropy (a call per byte). 0 on success, -1
// where the host has none.
// clang-format off
EM_JS(int, quorv_host_random, (std::uint8_t* out, std::size_t size), {
  const c = globalThis.crypto;
  if (!c || typeof c.getRandomValues !== 'function') return -1;
  for (let done = 0; done < size; done += 65536) {
    c.getRandomValues(HEAPU8.subarray(out + done, out + Math.min(size, done + 65536)));
  }
  return 0;
});
// clang-format on

}  // namespace

void os_fill(std::span<std::uint8_t> out) {
  if (!out.empty() && quorv_host_random(out.data(), out.size()) != 0)
    diagnostics::panic(
        "Error: no random source: the host has no crypto.getRandomValues");
  util::ct_classify(out.data(), out.size());
}

#else

void os_fill(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    // Flags 0: block until the pool is initialised, never read a weak pool.
    const ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    const int error = n < 0 ? errno : EIO;
    if (error == EINTR) continue;
    diagnostics::panic(
        "Error: getrandom failed: " + std::string(std::strerror(error)) +
        " (os error " + std::to_string(error) + ")");
  }
  // Every random draw is secret in the constant-time harness.
  util::ct_classify(out.data(), out.size());
}

#endif

}  // namespace crypto::random
