// SPDX-License-Identifier: MIT
// A malloc for the test builds of the programs (tests/CMakeLists.txt): every
// request above the size in $QUORV_TEST_FAIL_MALLOC_ABOVE fails as an
// exhausted heap would (null, ENOMEM); every other request, and free,
// calloc, realloc and the aligned forms, are the C library's own allocator.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" void* __libc_malloc(std::size_t size);

namespace {

std::size_t failing_above() {
  // getenv and strtoull allocate nothing, so this may run inside malloc.
  static const std::size_t limit = [] {
    const char* text = std::getenv("QUORV_TEST_FAIL_MALLOC_ABOVE");
    return text == nullptr
               ? SIZE_MAX
               : static_cast<std::size_t>(std::strtoull(text, nullptr, 10));
  }();
  return limit;
}

}  // namespace

extern "C" void* malloc(std::size_t size) noexcept {
  if (size > failing_above()) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_malloc(size);
}
