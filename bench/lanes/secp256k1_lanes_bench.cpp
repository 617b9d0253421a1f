// SPDX-License-Identifier: MIT
// The secp256k1 field kernels per element on the AVX-512 IFMA lanes beside
// the portable code on the same elements (built where the lanes are,
// QUORV_LANES).
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "crypto/random/thread_rng.h"
#include "crypto/secp256k1/field.h"
#include "crypto/secp256k1/point.h"
#include "crypto/secp256k1/scalar.h"
#include "crypto/secp256k1/vector/group.h"
#include "secp256k1_random.h"
#include "util/cpu.h"

namespace {

using namespace crypto::secp256k1;

using bench::random_nonzero;

// The field kernels per element: the portable code on eight interleaved
// chains, and the IFMA lanes (eight elements per operation), each over 32
// groups of eight (a batch of 252 products' worth).
namespace fe = crypto::secp256k1::detail;
namespace lanes = crypto::secp256k1::vector;
constexpr std::size_t kGroups = 32;

std::vector<lanes::FeLanes> random_lanes() {
  std::vector<lanes::FeLanes> v(kGroups);
  crypto::random::thread_rng().fill(std::span(
      reinterpret_cast<std::uint8_t*>(v.data()), v.size() * sizeof v[0]));
  // Tight limbs: 52 bits, the top one 48.
  for (auto& f : v)
    for (std::size_t i = 0; i < 5; ++i)
      for (auto& w : f.n[i]) w >>= i < 4 ? 12 : 16;
  return v;
}

void per_element(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() *
                          static_cast<std::int64_t>(kGroups * lanes::kLanes));
}

void BM_SecpFieldMulPortable(benchmark::State& state) {
  std::vector<fe::Fe> a(kGroups * lanes::kLanes), b(a.size());
  const auto la = random_lanes(), lb = random_lanes();
  for (std::size_t k = 0; k < a.size(); ++k) {
    a[k] = lanes::fe_from_lane(la[k / 8], k % 8);
    b[k] = lanes::fe_from_lane(lb[k / 8], k % 8);
  }
  for (auto _ : state) {
    for (std::size_t k = 0; k < a.size(); ++k) fe::fe_mul(a[k], a[k], b[k]);
    benchmark::DoNotOptimize(a.data());
  }
  per_element(state);
}
BENCHMARK(BM_SecpFieldMulPortable);

void BM_SecpFieldSqrPortable(benchmark::State& state) {
  std::vector<fe::Fe> a(kGroups * lanes::kLanes);
  const auto la = random_lanes();
  for (std::size_t k = 0; k < a.size(); ++k)
    a[k] = lanes::fe_from_lane(la[k / 8], k % 8);
  for (auto _ : state) {
    for (fe::Fe& x : a) fe::fe_sqr(x, x);
    benchmark::DoNotOptimize(a.data());
  }
  per_element(state);
}
BENCHMARK(BM_SecpFieldSqrPortable);

// The one inversion of every batch round.
void BM_SecpFieldInvVartime(benchmark::State& state) {
  fe::Fe a = lanes::fe_from_lane(random_lanes()[0], 0);
  for (auto _ : state) {
    fe::fe_inv_vartime(a, a);
    benchmark::DoNotOptimize(&a);
  }
}
BENCHMARK(BM_SecpFieldInvVartime);

void BM_SecpFieldMulLanes(benchmark::State& state) {
  if (!util::cpu::has_avx512_ifma()) {
    state.SkipWithError("no AVX-512 IFMA lanes in this processor or build");
    return;
  }
  auto a = random_lanes();
  const auto b = random_lanes();
  for (auto _ : state) {
    lanes::mul_many(a.data(), a.data(), b.data(), kGroups);
    benchmark::DoNotOptimize(a.data());
  }
  per_element(state);
}
BENCHMARK(BM_SecpFieldMulLanes);

void BM_SecpFieldSqrLanes(benchmark::State& state) {
  if (!util::cpu::has_avx512_ifma()) {
    state.SkipWithError("no AVX-512 IFMA lanes in this processor or build");
    return;
  }
  auto a = random_lanes();
  for (auto _ : state) {
    lanes::sqr_many(a.data(), a.data(), kGroups);
    benchmark::DoNotOptimize(a.data());
  }
  per_element(state);
}
BENCHMARK(BM_SecpFieldSqrLanes);

// One affine batch round of 256 lanes, all adding a fresh point (the
// accumulators move on each time, so no addition meets its own point).
void BM_SecpAffineRoundLanes(benchmark::State& state) {
  if (!util::cpu::has_avx512_ifma()) {
    state.SkipWithError("no AVX-512 IFMA lanes in this processor or build");
    return;
  }
  constexpr std::size_t n = kGroups * lanes::kLanes;
  lanes::AffineLanes acc(n), addends(n);
  for (std::size_t k = 0; k < n; ++k) {
    acc.set(k, fe::ge_from_point(mul_base(random_nonzero())));
    addends.set(k, fe::ge_from_point(mul_base(random_nonzero())));
  }
  const std::vector<std::uint8_t> none(kGroups, 0), all(kGroups, 0xFF);
  for (auto _ : state) {
    lanes::lanes_round(acc, none.data(), all.data(), addends.x(), addends.y());
    benchmark::DoNotOptimize(&acc);
  }
  per_element(state);
}
BENCHMARK(BM_SecpAffineRoundLanes)->Unit(benchmark::kMicrosecond);

}  // namespace
