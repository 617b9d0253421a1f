// SPDX-License-Identifier: MIT
// Failed allocations on demand: this test binary replaces the global
// operator new, which throws std::bad_alloc for the chosen allocation.
#pragma once

#include <cstddef>

namespace capi_test {

// While the value lives, the n-th allocation through operator new (n >= 1,
// counted in every thread) throws std::bad_alloc; the allocations before and
// after it succeed.
class FailNthAllocation {
 public:
  explicit FailNthAllocation(std::size_t n);
  FailNthAllocation(const FailNthAllocation&) = delete;
  FailNthAllocation& operator=(const FailNthAllocation&) = delete;
  ~FailNthAllocation();
};

// The number of allocations through operator new so far, in every thread.
std::size_t allocations();

}  // namespace capi_test
