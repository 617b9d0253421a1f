// SPDX-License-Identifier: MIT
// Run-time choice between the portable and the vector-lane arithmetic.
#include "util/cpu.h"

// Only x86-64 has features to ask about (the vector lanes and the SHA
// extensions); every other processor takes the portable path. glibc's header
// is C that GCC also takes as C++ (it uses _Bool); clang builds (the fuzzers
// and the MemorySanitizer check) read CPUID instead.
#if defined(__x86_64__)
#if __has_include(<sys/platform/x86.h>) && !defined(__clang__)
#define QUORV_GLIBC_CPU_FEATURES 1
#include <sys/platform/x86.h>
#else
#define QUORV_CPUID_FEATURES 1
#include <cpuid.h>
#endif
#endif

#include <atomic>
#include <cstdint>

namespace util::cpu {
namespace {

// The processor's features, asked once and only when first needed. The C
// library has read CPUID at start-up and knows what the OS enables (glibc
// 2.33 and later: <sys/platform/x86.h>); asking it costs nothing, where in a
// virtual machine each CPUID is a trip to the hypervisor. Otherwise two CPUID
// leaves and XGETBV, not the compiler runtime's whole survey.
struct Features {
  bool avx512_ifma = false;
  bool sha = false;
};

#ifdef QUORV_GLIBC_CPU_FEATURES

Features detect() {
  Features f;
  f.sha = CPU_FEATURE_ACTIVE(SHA) && CPU_FEATURE_ACTIVE(SSSE3) &&
          CPU_FEATURE_ACTIVE(SSE4_1);
  f.avx512_ifma = CPU_FEATURE_ACTIVE(AVX512F) && CPU_FEATURE_ACTIVE(AVX512DQ) &&
                  CPU_FEATURE_ACTIVE(AVX512_IFMA) &&
                  CPU_FEATURE_ACTIVE(AVX512BW) && CPU_FEATURE_ACTIVE(AVX512VL);
  return f;
}

#elif defined(QUORV_CPUID_FEATURES)

std::uint64_t xgetbv0() {
  std::uint32_t lo = 0, hi = 0;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return (std::uint64_t{hi} << 32) | lo;
}

Features detect() {
  Features f;
  unsigned a = 0, b1 = 0, c1 = 0, d1 = 0, b7 = 0, c7 = 0, d7 = 0;
  if (__get_cpuid(1, &a, &b1, &c1, &d1) == 0) return f;
  if (__get_cpuid_count(7, 0, &a, &b7, &c7, &d7) == 0) return f;
  const auto bit = [](unsigned word, int n) { return ((word >> n) & 1) != 0; };
  // SHA-NI with SSSE3 and SSE4.1: XMM registers only, whose state every
  // x86-64 OS saves.
  f.sha = bit(c1, 9) && bit(c1, 19) && bit(b7, 29);
  // AVX-512 F, DQ, IFMA, BW and VL, and the OS saving the XMM, YMM, opmask
  // and both halves of the ZMM state (XCR0 bits 1, 2, 5, 6 and 7), which
  // XGETBV reports where OSXSAVE is set.
  const bool avx512 =
      bit(b7, 16) && bit(b7, 17) && bit(b7, 21) && bit(b7, 30) && bit(b7, 31);
  f.avx512_ifma = avx512 && bit(c1, 27) && (xgetbv0() & 0xE6) == 0xE6;
  return f;
}

#else

Features detect() { return {}; }

#endif

// The answer is cached in one word: bit 0 set once known, the features
// above it. Threads that ask at once each detect (the same answer) and
// store it; none waits for another, so a fork at any moment leaves no
// half-done first use behind (a function-local static would hold a guard).
constinit std::atomic<unsigned> cached{0};

Features features() {
  unsigned word = cached.load(std::memory_order_relaxed);
  if ((word & 1u) == 0) {
    const Features f = detect();
    word = 1u | (f.avx512_ifma ? 2u : 0u) | (f.sha ? 4u : 0u);
    cached.store(word, std::memory_order_relaxed);
  }
  return Features{(word & 2u) != 0, (word & 4u) != 0};
}

std::atomic<bool> forced_portable{false};

}  // namespace

// A build without the lanes has nothing to run on them: it answers false
// whatever the processor offers, so that no caller reaches for lanes that
// are not there.
bool has_avx512_ifma() { return QUORV_LANES && features().avx512_ifma; }

bool has_sha_extensions() { return features().sha; }

bool vector_lanes_enabled() {
  return !forced_portable.load(std::memory_order_relaxed) && has_avx512_ifma();
}

void force_portable(bool on) {
  forced_portable.store(on, std::memory_order_relaxed);
}

bool portable_forced() {
  return forced_portable.load(std::memory_order_relaxed);
}

}  // namespace util::cpu
