// SPDX-License-Identifier: MIT
// The edwards25519 field kernels on the AVX-512 IFMA lanes (built where the
// lanes are, QUORV_LANES; compare BM_FieldMul and BM_FieldSquare of
// ed25519_bench.cpp).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "crypto/ed25519/field.h"
#include "crypto/ed25519/vector/field.h"
#include "util/cpu.h"

namespace {

namespace lanes = crypto::ed25519::vector;

// Eight independent chains of products on the lanes, per element (compare
// BM_FieldMul, one latency-bound chain).
QUORV_LANES_TARGET void lanes_mul_loop(benchmark::State& state, bool sq) {
  using crypto::ed25519::Fe;
  lanes::Fe8 a[4];
  for (int i = 0; i < 4; ++i)
    a[i] = lanes::fe8_splat(Fe::from_limbs(12345u + static_cast<unsigned>(i),
                                           678910, 1112131415, 1617181920,
                                           2122232425));
  const lanes::Fe8 b = lanes::fe8_splat(crypto::ed25519::kEdwardsD);
  for (auto _ : state) {
    for (int i = 0; i < 4; ++i)
      a[i] = sq ? lanes::fe8_sqr(a[i]) : lanes::fe8_mul(a[i], b);
    benchmark::DoNotOptimize(a);
  }
  state.SetItemsProcessed(state.iterations() * 4 *
                          static_cast<std::int64_t>(lanes::kLanes));
}

void BM_FieldMulLanes(benchmark::State& state) {
  if (!util::cpu::has_avx512_ifma()) {
    state.SkipWithError("no AVX-512 IFMA lanes in this processor or build");
    return;
  }
  lanes_mul_loop(state, false);
}
BENCHMARK(BM_FieldMulLanes);

void BM_FieldSquareLanes(benchmark::State& state) {
  if (!util::cpu::has_avx512_ifma()) {
    state.SkipWithError("no AVX-512 IFMA lanes in this processor or build");
    return;
  }
  lanes_mul_loop(state, true);
}
BENCHMARK(BM_FieldSquareLanes);

}  // namespace
