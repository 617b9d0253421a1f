// Hooks of the constant-time harness (ct/): in a build with QUORV_CT_CHECK
// defined they tell valgrind memcheck which bytes are secret, so that it
// reports every conditional jump or memory index that depends on them as a
// use of uninitialised memory. In every other build they compile to nothing.
#pragma once

#include <cstddef>

#if defined(QUORV_CT_CHECK)
#include <valgrind/memcheck.h>
#endif

namespace util {

// Marks `size` bytes at `data` as secret. Their values are left unchanged.
// Outside valgrind (or without QUORV_CT_CHECK) a no-op. Constant-time.
inline void ct_classify([[maybe_unused]] void* data,
                        [[maybe_unused]] std::size_t size) {
#if defined(QUORV_CT_CHECK)
  VALGRIND_MAKE_MEM_UNDEFINED(data, size);
#endif
}

// Marks `size` bytes at `data` as public again: only for values that are
// public by design (what a proof publishes) or whose only use is an assertion
// that always holds. Each call says why at its site. A no-op outside the
// harness. Constant-time.
inline void ct_declassify([[maybe_unused]] const void* data,
                          [[maybe_unused]] std::size_t size) {
#if defined(QUORV_CT_CHECK)
  VALGRIND_MAKE_MEM_DEFINED(data, size);
#endif
}

}  // namespace util
