// SPDX-License-Identifier: MIT
// Process start: the standard descriptors, SIGPIPE, the undumpable state,
// the argument list and the allocation-failure ending.
#include "tools/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <new>
#include <stdexcept>
#include <string_view>

#include "diagnostics/debug_form.h"
#include "tools/file.h"

namespace tools {

namespace {

// Best effort: a report that cannot be written is dropped.
void write_stderr(std::string_view text) {
  (void)write_all(2,
                  std::span(reinterpret_cast<const std::uint8_t*>(text.data()),
                            text.size()));
}

}  // namespace

void start_process() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is taken, and every lower one is open, so
    // the new descriptor is `fd` itself; anything else is a broken system.
    int opened = ::open("/dev/null", O_RDWR);
    if (opened != fd) std::abort();
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  if (::sigaction(SIGPIPE, &ignore, nullptr) != 0) std::abort();
}

void make_undumpable() {
  if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) std::abort();
}

std::vector<std::string> collect_args(int argc, const char* const* argv) {
  std::vector<std::string> args;
  args.reserve(argc > 0 ? static_cast<std::size_t>(argc) : 0);
  for (int i = 0; i < argc; ++i) {
    std::string_view arg(argv[i]);
    if (!diagnostics::is_valid_utf8(arg)) {
      diagnostics::panic(std::string(diagnostics::texts::kUnwrapErr) +
                         diagnostics::debug_os_str(arg));
    }
    args.emplace_back(arg);
  }
  return args;
}

void allocation_failed(std::uint64_t bytes) {
  // Formatted on the stack: the heap is what just failed.
  char digits[20];
  std::size_t start = sizeof digits;
  do {
    digits[--start] = static_cast<char>('0' + bytes % 10);
    bytes /= 10;
  } while (bytes != 0);
  write_stderr("memory allocation of ");
  write_stderr(std::string_view(digits + start, sizeof digits - start));
  write_stderr(" bytes failed\n");
  std::abort();
}

void reserve_or_abort(std::vector<std::uint8_t>& buffer, std::uint64_t bytes) {
  // Where size_t is narrower than 64 bits, a request it cannot count is one
  // that cannot be met, never a smaller one.
  if (bytes > std::numeric_limits<std::size_t>::max()) allocation_failed(bytes);
  const auto size = static_cast<std::size_t>(bytes);
  try {
    buffer.reserve(size);
  } catch (const std::bad_alloc&) {
    allocation_failed(size);
  } catch (const std::length_error&) {
    allocation_failed(size);
  }
}

}  // namespace tools
