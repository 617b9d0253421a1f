// util::Secret<T>, the one wiping type: a value of trivially copyable type T
// (a byte array, digits, a bit list) that is overwritten with zeros when it
// dies, by sodium_memzero, which the compiler may not drop as a dead store.
//
// Not copyable: a copy would be a second place to wipe. A move copies the
// bytes and wipes the source at once. Nothing here branches on the value.
#pragma once

#include <sodium/utils.h>

#include <type_traits>
#include <utility>

namespace util {

template <class T>
class Secret {
  static_assert(std::is_trivially_copyable_v<T>,
                "Secret<T> wipes the bytes of T: T must be trivially copyable");

 public:
  // Zero-initialised.
  Secret() = default;
  explicit Secret(const T& value) : value_(value) {}
  Secret(Secret&& other) noexcept : value_(other.value_) { other.wipe(); }
  Secret& operator=(Secret&& other) noexcept {
    if (this != &other) {
      value_ = other.value_;
      other.wipe();
    }
    return *this;
  }
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  ~Secret() { wipe(); }

  T& operator*() { return value_; }
  const T& operator*() const { return value_; }
  T* operator->() { return &value_; }
  const T* operator->() const { return &value_; }

  // Overwrites the value with zeros now: for exits that skip destructors (a
  // fatal stop) and for secrets whose last use comes long before their scope
  // ends.
  void wipe() { sodium_memzero(&value_, sizeof value_); }

 private:
  T value_{};
};

}  // namespace util
