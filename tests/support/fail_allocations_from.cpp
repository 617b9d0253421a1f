// SPDX-License-Identifier: MIT
// A preloaded allocator for the end-to-end tests (LD_PRELOAD, built as
// quorv_test_fail_allocations): every request for memory, by malloc, calloc,
// realloc or an aligned form, from the Nth of the process on fails as an
// exhausted heap would (null, ENOMEM), with N from
// $QUORV_TEST_FAIL_ALLOCATIONS_FROM; without it nothing fails. When the
// process ends, the number of requests it made is written to the file named
// by $QUORV_TEST_ALLOCATION_COUNT_FILE, if set. The memory itself is the C
// library's.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t n, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace {

std::atomic<std::uint64_t> requests{0};

// getenv and strtoull allocate nothing, so this may run inside malloc.
std::uint64_t failing_from() {
  static const std::uint64_t from = [] {
    const char* text = std::getenv("QUORV_TEST_FAIL_ALLOCATIONS_FROM");
    return text == nullptr ? UINT64_MAX : std::strtoull(text, nullptr, 10);
  }();
  return from;
}

// Counts one request; true if it is to fail.
bool fails() {
  const std::uint64_t n = requests.fetch_add(1) + 1;
  if (n < failing_from()) return false;
  errno = ENOMEM;
  return true;
}

__attribute__((destructor)) void write_count() {
  const char* path = std::getenv("QUORV_TEST_ALLOCATION_COUNT_FILE");
  if (path == nullptr) return;
  char digits[24];
  std::size_t start = sizeof digits;
  std::uint64_t n = requests.load();
  do {
    digits[--start] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  (void)!::write(fd, digits + start, sizeof digits - start);
  ::close(fd);
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) noexcept {
  return fails() ? nullptr : __libc_malloc(size);
}

void* calloc(std::size_t n, std::size_t size) noexcept {
  return fails() ? nullptr : __libc_calloc(n, size);
}

void* realloc(void* p, std::size_t size) noexcept {
  // realloc(p, 0) frees: no request.
  if (p != nullptr && size == 0) return __libc_realloc(p, size);
  return fails() ? nullptr : __libc_realloc(p, size);
}

void* memalign(std::size_t alignment, std::size_t size) noexcept {
  return fails() ? nullptr : __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
  return memalign(alignment, size);
}

int posix_memalign(void** out, std::size_t alignment,
                   std::size_t size) noexcept {
  if (fails()) return ENOMEM;
  void* p = __libc_memalign(alignment, size);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}

void* valloc(std::size_t size) noexcept {
  return memalign(static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)), size);
}

}  // extern "C"
