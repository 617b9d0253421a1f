// SPDX-License-Identifier: MIT
// util::Published<T>: a value made on first use and then shared, without a
// lock and without any thread waiting for another.
//
// A thread that finds no value makes one itself and offers it; the first
// offer is kept and the others are destroyed, so threads that race at first
// use each do the work once. What this buys is fork safety: a function-local
// static (or std::call_once) holds a guard while its value is being made, and
// a fork at that moment leaves the child a guard that no thread of its own
// will ever release, so the child's first use waits for ever. Here a child
// sees either a value that was complete when it was published or none, and
// then makes its own.
//
// Declare it constinit where it lives (a namespace-scope or local static), so
// that it is set before any code runs and needs no guard of its own. The value
// is never destroyed: it lives until the process ends, like the static it
// replaces (the memory stays reachable through the pointer).
#pragma once

#include <atomic>
#include <utility>

namespace util {

template <class T>
class Published {
 public:
  constexpr Published() = default;
  Published(const Published&) = delete;
  Published& operator=(const Published&) = delete;

  // The value, made by `make()` (which returns a T) if none was published.
  // `make` may run in several threads at once and must not depend on which
  // of its results is kept. An allocation failure is that of operator new.
  template <class Make>
  const T& get(Make&& make) {
    if (const T* ready = value_.load(std::memory_order_acquire)) return *ready;
    const T* made = new T(std::forward<Make>(make)());
    const T* expected = nullptr;
    if (value_.compare_exchange_strong(expected, made,
                                       std::memory_order_acq_rel,
                                       std::memory_order_acquire)) {
      return *made;
    }
    delete made;
    return *expected;
  }

 private:
  std::atomic<const T*> value_{nullptr};
};

}  // namespace util
