// SPDX-License-Identifier: MIT
#include "capi/alloc_failure.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Allocations left before the failing one; 0 when disarmed.
std::atomic<std::size_t> countdown{0};
std::atomic<std::size_t> count{0};

void* allocate(std::size_t size) {
  count.fetch_add(1);
  std::size_t left = countdown.load();
  while (left != 0 && !countdown.compare_exchange_weak(left, left - 1)) {
  }
  if (left == 1) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

}  // namespace

namespace capi_test {

FailNthAllocation::FailNthAllocation(std::size_t n) { countdown.store(n); }
FailNthAllocation::~FailNthAllocation() { countdown.store(0); }
std::size_t allocations() { return count.load(); }

}  // namespace capi_test

// The replaceable forms that others forward to (the array and nothrow forms
// call these in libstdc++); memory is malloc's, so free releases it.
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
