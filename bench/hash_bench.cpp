// SPDX-License-Identifier: MIT
// SHA-256 and Keccak-256 at a ring-hash-sized input and at 8 KiB (about the
// size of an encoded commitment list).
#include <benchmark/benchmark.h>

#include <vector>

#include "crypto/hash/keccak256.h"
#include "crypto/hash/sha256.h"

namespace {

void BM_Sha256(benchmark::State& state) {
  const std::vector<std::uint8_t> data(static_cast<std::size_t>(state.range(0)),
                                       0x5a);
  for (auto _ : state) benchmark::DoNotOptimize(crypto::hash::sha256(data));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Sha256)->Arg(130)->Arg(8192);

void BM_Keccak256(benchmark::State& state) {
  const std::vector<std::uint8_t> data(static_cast<std::size_t>(state.range(0)),
                                       0x5a);
  for (auto _ : state) benchmark::DoNotOptimize(crypto::hash::keccak256(data));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Keccak256)->Arg(130)->Arg(8192);

}  // namespace
