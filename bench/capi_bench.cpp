// SPDX-License-Identifier: MIT
// The C interface's cost over the C++ calls it wraps (compare with generate
// and decode_and_verify in proof_bench.cpp): quorv_prove (generation, the
// encoding and the two public keys) and quorv_check (decoding, the key sums,
// verification and the keys' forms).
#include <benchmark/benchmark.h>
#include <quorv.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

// Times three C entry points on one fixed secret. Inputs and buffers are made before each timed
// loop and reused in it, so an iteration covers the library call alone; the check and verify
// benchmarks first prove once to get a valid proof. A status other than QUORV_OK marks the run as
// failed.
std::array<std::uint8_t, QUORV_SECRET_SIZE> secret() {
  std::array<std::uint8_t, QUORV_SECRET_SIZE> x{};
  x[0] = 0x35;
  x[31] = 0x0c;
  return x;
}

void capi_prove(benchmark::State& state) {
  const auto x = secret();
  std::vector<std::uint8_t> proof(QUORV_PROOF_SIZE);
  quorv_public_keys keys;
  for (auto _ : state) {
    if (quorv_prove(proof.data(), proof.size(), &keys, x.data()) != QUORV_OK)
      state.SkipWithError("quorv_prove failed");
    benchmark::DoNotOptimize(proof.data());
  }
}
BENCHMARK(capi_prove)->Unit(benchmark::kMillisecond);

void capi_check(benchmark::State& state) {
  const auto x = secret();
  std::vector<std::uint8_t> proof(QUORV_PROOF_SIZE);
  // An error set before the loop makes it run zero times, so a failed proof is never timed. The
  // keys are not asked for, since quorv_check fills its own.
  if (quorv_prove(proof.data(), proof.size(), nullptr, x.data()) != QUORV_OK)
    state.SkipWithError("quorv_prove failed");
  quorv_public_keys keys;
  for (auto _ : state) {
    if (quorv_check(proof.data(), proof.size(), &keys, nullptr, 0) != QUORV_OK)
      state.SkipWithError("quorv_check refused the proof");
    benchmark::DoNotOptimize(keys);
  }
}
BENCHMARK(capi_check)->Unit(benchmark::kMillisecond);

void capi_verify(benchmark::State& state) {
  const auto x = secret();
  std::vector<std::uint8_t> proof(QUORV_PROOF_SIZE);
  quorv_public_keys keys;
  std::uint8_t secp[QUORV_SECP256K1_UNCOMPRESSED_KEY_SIZE];
  // The || stops at a failed proof, so the key is converted only once keys has been filled.
  if (quorv_prove(proof.data(), proof.size(), &keys, x.data()) != QUORV_OK ||
      quorv_secp256k1_uncompressed(secp, &keys) != QUORV_OK)
    state.SkipWithError("quorv_prove failed");
  for (auto _ : state) {
    if (quorv_verify(proof.data(), proof.size(), keys.ed25519, secp,
                     sizeof secp, nullptr, 0) != QUORV_OK)
      state.SkipWithError("quorv_verify refused the proof");
  }
}
BENCHMARK(capi_verify)->Unit(benchmark::kMillisecond);

}  // namespace
