// SPDX-License-Identifier: MIT
// os_fill (os.h): getrandom(2) with retries.
#include "crypto/random/os.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "diagnostics/fatal.h"
#include "util/ct_check.h"

namespace crypto::random {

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

}  // namespace crypto::random
