// SPDX-License-Identifier: MIT
// Generation on the vector lanes and on the portable path, from the same
// fixed random stream (support/fixed_getrandom.cpp), restarted from a seed: the
// proofs must be the same bytes (the lanes compute the same products; only
// their speed differs), for secrets whose bits are all 0 but one, all 1, and
// mixed.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <thread>
#include <vector>

#include "crypto/dleq/proof.h"
#include "crypto/dleq/proof_codec.h"
#include "support/fixed_stream.h"
#include "util/cpu.h"

namespace {

using crypto::dleq::DLEQProof;
using Bytes = std::vector<std::uint8_t>;
using Secret = std::array<std::uint8_t, 32>;

// The proof of x from the stream of `seed`, on the path asked for. A new
// thread gets a new thread-local generator, seeded from the stream.
Bytes proof_from_stream(const Secret& x, std::uint64_t seed, bool portable) {
  const bool was_forced = util::cpu::portable_forced();
  util::cpu::force_portable(portable);
  Bytes out;
  test_support::restart_fixed_stream(seed);
  std::thread([&] {
    out = consensus::as_canonical_bytes(DLEQProof::generate(x));
  }).join();
  util::cpu::force_portable(was_forced);
  return out;
}

TEST(GenerationPaths, SameStreamGivesTheSameProofOnBothPaths) {
  if (!util::cpu::has_avx512_ifma())
    GTEST_SKIP() << "no AVX-512 IFMA lanes in this processor or build: only "
                    "the portable "
                    "path is tested";
  Secret one{}, all{}, mixed{};
  one[0] = 1;
  all.fill(0xFF);
  all[31] = 0x0F;
  for (std::size_t i = 0; i < 32; ++i)
    mixed[i] = static_cast<std::uint8_t>(0x5A ^ (i * 53));
  mixed[31] &= 0x0F;
  // Tables and the signing context are made once, outside the stream.
  (void)DLEQProof::generate(mixed);
  std::uint64_t seed = 0x51D3;
  for (const Secret& x : {one, all, mixed}) {
    SCOPED_TRACE(seed);
    const Bytes lanes = proof_from_stream(x, seed, false);
    const Bytes portable = proof_from_stream(x, seed, true);
    EXPECT_EQ(lanes, portable);
    // The stream is what decides the proof: another seed, another proof;
    // the same seed again, the same one.
    EXPECT_NE(proof_from_stream(x, seed + 1, false), lanes);
    EXPECT_EQ(proof_from_stream(x, seed, false), lanes);
    ++seed;
  }
}

}  // namespace
