// SPDX-License-Identifier: MIT
// A preloaded fsync for the end-to-end tests (LD_PRELOAD, built as
// quorv_test_pause_at_fsync) that holds a program still at a chosen moment:
// the Nth call of fsync in the process (N from $QUORV_TEST_PAUSE_AT_FSYNC)
// creates the file "paused" in the folder $QUORV_TEST_PAUSE_DIR, then waits
// until a file "go" appears there, and only then flushes. Every other call
// flushes at once. The program is not changed; only its view of fsync is.
#include <fcntl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::atomic<long> calls{0};

}  // namespace

extern "C" int fsync(int fd) {
  const char* at = std::getenv("QUORV_TEST_PAUSE_AT_FSYNC");
  const char* dir = std::getenv("QUORV_TEST_PAUSE_DIR");
  const long n = calls.fetch_add(1) + 1;
  if (at != nullptr && dir != nullptr && n == std::strtol(at, nullptr, 10)) {
    const std::string paused = std::string(dir) + "/paused";
    const std::string go = std::string(dir) + "/go";
    const int marker =
        ::open(paused.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (marker >= 0) ::close(marker);
    const timespec step{0, 5 * 1000 * 1000};
    while (::access(go.c_str(), F_OK) != 0) ::nanosleep(&step, nullptr);
  }
  return static_cast<int>(::syscall(SYS_fsync, fd));
}
