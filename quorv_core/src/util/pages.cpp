// SPDX-License-Identifier: MIT
#include "util/pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <new>

namespace util {

void prefault(const void* p, std::size_t bytes) noexcept {
#ifdef MADV_POPULATE_READ
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(p) / page * page;
  const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(p) + bytes;
  (void)madvise(reinterpret_cast<void*>(start), end - start,
                MADV_POPULATE_READ);
#else
  (void)p;
  (void)bytes;
#endif
}

}  // namespace util

namespace util::detail {

namespace {

[[maybe_unused]] constexpr std::size_t kHuge = std::size_t{2} << 20;

}  // namespace

void* acquire_pages(std::size_t bytes, std::size_t& mapped) {
  mapped = 0;
  // WebAssembly's munmap cannot give back part of a mapping (the ends
  // below): there the arena is plain operator new memory.
#ifndef __EMSCRIPTEN__
  if (bytes >= kMinHugeBytes && bytes <= SIZE_MAX - 2 * kHuge) {
    // Whole huge pages, on a huge page boundary: map one huge page more
    // than needed and give back the ends.
    const std::size_t want = (bytes + kHuge - 1) / kHuge * kHuge;
    void* raw = mmap(nullptr, want + kHuge, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw != MAP_FAILED) {
      const auto start = reinterpret_cast<std::uintptr_t>(raw);
      const std::uintptr_t aligned = (start + kHuge - 1) / kHuge * kHuge;
      if (aligned > start) munmap(raw, aligned - start);
      const std::uintptr_t end = aligned + want;
      const std::uintptr_t raw_end = start + want + kHuge;
      if (raw_end > end) munmap(reinterpret_cast<void*>(end), raw_end - end);
      auto* p = reinterpret_cast<void*>(aligned);
      // Advice only: without transparent huge pages the memory is ordinary.
      (void)madvise(p, want, MADV_HUGEPAGE);
      mapped = want;
      return p;
    }
  }
#endif
  // Small, or no mapping to be had: operator new, whose failure is the
  // caller's usual one (std::bad_alloc in the library, the programs' stop
  // "memory allocation of N bytes failed").
  return ::operator new (bytes, std::align_val_t{64});
}

void release_pages(void* p, std::size_t mapped) noexcept {
  if (p == nullptr) return;
  if (mapped == 0) {
    ::operator delete (p, std::align_val_t{64});
    return;
  }
  munmap(p, mapped);
}

}  // namespace util::detail
