// SPDX-License-Identifier: MIT
// util::Secret<T>, the one wiping type: a value of trivially copyable type T
// (a byte array, digits, a bit list) that is overwritten with zeros when it
// dies, by sodium_memzero, which the compiler may not drop as a dead store.
// util::SecretBuffer<T> is the same for a run of n such values whose count is
// known only at run time (the lanes of a batch).
//
// Not copyable: a copy would be a second place to wipe. A move copies the
// bytes and wipes the source at once. Nothing here branches on the value.
#pragma once

#include <sodium/utils.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>

namespace util {

// Overwrites n bytes at p with zeros, as explicit_bzero does (a memset the
// compiler must assume is read afterwards), inline: for the small values
// that die by the thousand (the scalars of a decoded proof), where a call
// through libsodium and the C library costs more than the wipe.
inline void wipe_bytes(void* p, std::size_t n) {
  std::memset(p, 0, n);
  __asm__ __volatile__("" : : "r"(p) : "memory");
}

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

// n values of T, zero-initialised, wiped when the buffer dies. Its size is
// fixed at construction and public; only the contents are secret.
template <class T>
class SecretBuffer {
  static_assert(std::is_trivially_copyable_v<T>,
                "SecretBuffer<T> wipes the bytes of T: T must be trivially "
                "copyable");

 public:
  explicit SecretBuffer(std::size_t n) : data_(new T[n]()), size_(n) {}
  SecretBuffer(const SecretBuffer&) = delete;
  SecretBuffer& operator=(const SecretBuffer&) = delete;
  ~SecretBuffer() { wipe(); }

  std::size_t size() const { return size_; }
  T* data() { return data_.get(); }
  const T* data() const { return data_.get(); }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  std::span<T> span() { return {data_.get(), size_}; }
  std::span<const T> span() const { return {data_.get(), size_}; }

  void wipe() { sodium_memzero(data_.get(), size_ * sizeof(T)); }

 private:
  std::unique_ptr<T[]> data_;
  std::size_t size_;
};

}  // namespace util
