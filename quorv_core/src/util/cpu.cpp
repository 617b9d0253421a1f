// Run-time choice between the portable and the vector-lane arithmetic.
#include "util/cpu.h"

#include <cpuid.h>

#include <atomic>

namespace util::cpu {
namespace {

bool detect() {
  // libgcc's cpu model checks the CPUID bits and that XGETBV reports the
  // AVX-512 register state as enabled by the operating system.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") &&
         __builtin_cpu_supports("avx512vl") &&
         __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512dq") &&
         __builtin_cpu_supports("avx512ifma");
}

bool detect_sha() {
  // CPUID itself (not every compiler's cpu model names the SHA bit): leaf 1
  // ECX bits 9 (SSSE3) and 19 (SSE4.1), leaf 7 EBX bit 29 (SHA). They use
  // the XMM registers only, whose state every x86-64 OS saves.
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
  const bool sse = ((c >> 9) & 1) != 0 && ((c >> 19) & 1) != 0;
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
  return sse && ((b >> 29) & 1) != 0;
}

std::atomic<bool> forced_portable{false};

}  // namespace

bool has_avx512_ifma() {
  static const bool has = detect();
  return has;
}

bool has_sha_extensions() {
  static const bool has = detect_sha();
  return has;
}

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
