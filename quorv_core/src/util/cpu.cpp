// Run-time choice between the portable and the vector-lane arithmetic.
#include "util/cpu.h"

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
  __builtin_cpu_init();
  return __builtin_cpu_supports("sha") && __builtin_cpu_supports("ssse3") &&
         __builtin_cpu_supports("sse4.1");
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
