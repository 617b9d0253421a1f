// SPDX-License-Identifier: MIT
// The programs' global operator new and delete: a request that cannot be met
// ends the process with "memory allocation of N bytes failed"
// (tools::allocation_failed), whatever code made it: the standard library's
// containers and strings, our own, libsecp256k1's context (allocated through
// operator new). A new-handler, if one is installed, is called first, as the
// standard asks. The nothrow forms keep their promise and return null, for
// the callers that have a way out.
//
// Linked into proofsmith and proofcheck only (quorv_operator_new), never into
// the library, which a host program may link with its own allocator. Left out
// under AddressSanitizer, whose own operator new checks every delete against
// its new; a failed allocation there ends with its own report.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORV_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QUORV_ASAN 1
#endif

#if !defined(QUORV_ASAN)

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <new>

#include "tools/process.h"

namespace {

// One attempt: malloc, or posix_memalign for an over-aligned type.
void* try_once(std::size_t size, std::size_t alignment) {
  const std::size_t n = size == 0 ? 1 : size;
  if (alignment <= __STDCPP_DEFAULT_NEW_ALIGNMENT__) return std::malloc(n);
  void* p = nullptr;
  if (::posix_memalign(&p, std::max(alignment, sizeof(void*)), n) != 0)
    return nullptr;
  return p;
}

void* allocate(std::size_t size, std::size_t alignment) {
  for (;;) {
    if (void* p = try_once(size, alignment)) return p;
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) tools::allocation_failed(size);
    handler();
  }
}

void* allocate_nothrow(std::size_t size, std::size_t alignment) noexcept {
  for (;;) {
    if (void* p = try_once(size, alignment)) return p;
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) return nullptr;
    try {
      handler();
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
}

constexpr std::size_t kDefault = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

std::size_t value(std::align_val_t alignment) {
  return static_cast<std::size_t>(alignment);
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size, kDefault); }
void* operator new[](std::size_t size) { return allocate(size, kDefault); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  return allocate(size, value(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return allocate(size, value(alignment));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocate_nothrow(size, kDefault);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocate_nothrow(size, kDefault);
}
void* operator new(std::size_t size, std::align_val_t alignment,
                   const std::nothrow_t&) noexcept {
  return allocate_nothrow(size, value(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment,
                     const std::nothrow_t&) noexcept {
  return allocate_nothrow(size, value(alignment));
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete(void* p, std::align_val_t,
                     const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::align_val_t,
                       const std::nothrow_t&) noexcept {
  std::free(p);
}

#endif  // !QUORV_ASAN
