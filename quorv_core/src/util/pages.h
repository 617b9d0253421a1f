// SPDX-License-Identifier: MIT
// util::PageBuffer<T>: a large, short-lived run of n trivially copyable
// values (the lanes' tables of one proof's points) in anonymous memory of its
// own, which the process asks the kernel to back with transparent huge pages
// where the kernel offers them (2 MiB at a time, so that a table of a megabyte
// or two is faulted in once instead of page by page). Below kMinHugeBytes,
// or when no mapping is to be had, it is memory from operator new, and fails
// as new fails (std::bad_alloc, or a program's own allocation stop). The
// values are uninitialised (zeros when fresh from the kernel); the buffer is
// not copyable.
//
// util::PageArena is one such buffer handed out in pieces, so that tables
// built and used together (both curves' tables of one ring check) share its
// huge pages instead of each faulting in pages of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <type_traits>

namespace util {

namespace detail {

// Bytes of memory, aligned to 64 at least, released by release_pages.
void* acquire_pages(std::size_t bytes, std::size_t& mapped);
void release_pages(void* p, std::size_t mapped) noexcept;

}  // namespace detail

// Maps the pages of [p, p + bytes) (read-only data of the program, say) into
// the process at once, with one system call instead of a page fault for each
// first touch. Advice only: a kernel without MADV_POPULATE_READ (older than
// 5.14) leaves the pages to be faulted in as they are touched.
void prefault(const void* p, std::size_t bytes) noexcept;

inline constexpr std::size_t kMinHugeBytes = std::size_t{1} << 20;

template <class T>
class PageBuffer {
  static_assert(std::is_trivially_copyable_v<T> &&
                std::is_trivially_destructible_v<T>);

 public:
  PageBuffer() = default;
  explicit PageBuffer(std::size_t n) : n_(n) {
    if (n == 0) return;
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    data_ = static_cast<T*>(detail::acquire_pages(n * sizeof(T), mapped_));
  }
  PageBuffer(PageBuffer&& o) noexcept
      : data_(o.data_), n_(o.n_), mapped_(o.mapped_) {
    o.data_ = nullptr;
    o.n_ = o.mapped_ = 0;
  }
  PageBuffer& operator=(PageBuffer&& o) noexcept {
    if (this != &o) {
      detail::release_pages(data_, mapped_);
      data_ = o.data_;
      n_ = o.n_;
      mapped_ = o.mapped_;
      o.data_ = nullptr;
      o.n_ = o.mapped_ = 0;
    }
    return *this;
  }
  PageBuffer(const PageBuffer&) = delete;
  PageBuffer& operator=(const PageBuffer&) = delete;
  ~PageBuffer() { detail::release_pages(data_, mapped_); }

  T* data() { return data_; }
  const T* data() const { return data_; }
  std::size_t size() const { return n_; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }

 private:
  T* data_ = nullptr;
  std::size_t n_ = 0;
  std::size_t mapped_ = 0;  // 0: from the heap
};

class PageArena {
 public:
  static constexpr std::size_t kAlign = 64;
  // The room a piece of n values of T takes (its bytes rounded up to kAlign):
  // an arena for several pieces is the sum of their rooms.
  template <class T>
  static constexpr std::size_t room(std::size_t n) {
    return (n * sizeof(T) + kAlign - 1) / kAlign * kAlign;
  }

  explicit PageArena(std::size_t bytes)
      : bytes_((bytes + kAlign - 1) / kAlign) {}

  // The next n values, 64-byte aligned; std::bad_alloc when the arena has
  // not that much room left (the caller asked for too little).
  template <class T>
  std::span<T> take(std::size_t n) {
    static_assert(std::is_trivially_copyable_v<T> &&
                  std::is_trivially_destructible_v<T> && alignof(T) <= kAlign);
    if (n > SIZE_MAX / sizeof(T) - kAlign) throw std::bad_alloc();
    const std::size_t blocks = room<T>(n) / kAlign;
    if (blocks > bytes_.size() - used_) throw std::bad_alloc();
    T* p = reinterpret_cast<T*>(bytes_.data() + used_);
    used_ += blocks;
    return {p, n};
  }

 private:
  struct alignas(kAlign) Block {
    unsigned char b[kAlign];
  };
  PageBuffer<Block> bytes_;
  std::size_t used_ = 0;
};

}  // namespace util
