// SPDX-License-Identifier: MIT
// The C interface's choice of path: quorv_vector_lanes_in_use reports the
// path the batch work takes, and after quorv_use_portable_only every call
// takes the portable one and gives the same results (keys, codes, texts).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "quorv.h"
#include "util/cpu.h"

namespace {

struct Checked {
  quorv_status status;
  quorv_public_keys keys;
  std::string text;
};

Checked check(const std::vector<std::uint8_t>& proof) {
  Checked c{};
  std::array<char, QUORV_ERROR_TEXT_SIZE> text{};
  c.status = quorv_check(proof.data(), proof.size(), &c.keys, text.data(),
                         text.size());
  c.text = text.data();
  return c;
}

bool same(const Checked& a, const Checked& b) {
  return a.status == b.status && a.text == b.text &&
         (a.status != QUORV_OK ||
          std::memcmp(&a.keys, &b.keys, sizeof a.keys) == 0);
}

TEST(Dispatch, ReportsWhetherTheLanesRun) {
  const int want =
      util::cpu::has_avx512_ifma() && !util::cpu::portable_forced() ? 1 : 0;
  EXPECT_EQ(quorv_vector_lanes_in_use(), want);
  EXPECT_EQ(quorv_vector_lanes_in_use(), want);  // asking changes nothing
}

// The switch is for the whole process and has no way back, so it is thrown
// in a child process; the proofs are checked first here, on the path this
// process takes, and again there.
TEST(DispatchDeathTest, PortableOnlyHoldsForEveryLaterCallWithTheSameResults) {
  std::array<std::uint8_t, QUORV_SECRET_SIZE> x{};
  for (std::size_t i = 0; i < x.size(); ++i)
    x[i] = static_cast<std::uint8_t>(0x3c ^ (7 * i));
  x[31] &= 0x0f;
  std::vector<std::uint8_t> proof(QUORV_PROOF_SIZE);
  quorv_public_keys made{};
  ASSERT_EQ(quorv_prove(proof.data(), proof.size(), &made, x.data()), QUORV_OK);
  // An honest proof, one with a damaged ring and one with a point that does
  // not decode (the first Ed25519 commitment: y = 2 has no x).
  std::vector<std::vector<std::uint8_t>> proofs = {proof, proof, proof};
  proofs[1][2 + 252 * 32 + 2 + 252 * 33 + 2 + 100 * 192] ^= 0x01;
  std::memset(proofs[2].data() + 2, 0, 32);
  proofs[2][2] = 2;
  // A fixed-size array: GCC for armhf cannot see that a vector filled
  // here is not empty (-Wnull-dereference).
  const std::array<Checked, 3> here = {check(proofs[0]), check(proofs[1]),
                                       check(proofs[2])};
  ASSERT_EQ(here[0].status, QUORV_OK);
  EXPECT_EQ(std::memcmp(&here[0].keys, &made, sizeof made), 0);
  EXPECT_EQ(here[1].status, QUORV_ERR_INVALID_RING_SIGNATURE);
  EXPECT_EQ(here[2].status, QUORV_ERR_DECODE_INVALID);

  EXPECT_EXIT(
      {
        quorv_use_portable_only();
        quorv_use_portable_only();
        bool ok = quorv_vector_lanes_in_use() == 0 &&
                  !util::cpu::vector_lanes_enabled();
        for (std::size_t i = 0; i < proofs.size(); ++i)
          if (!same(check(proofs[i]), here[i])) {
            std::fprintf(stderr, "proof %zu checks otherwise\n", i);
            ok = false;
          }
        quorv_public_keys keys{};
        ok = ok && quorv_public_keys_from_secret(&keys, x.data()) == QUORV_OK &&
             std::memcmp(&keys, &made, sizeof keys) == 0;
        std::fprintf(stderr,
                     ok ? "portable path only\n" : "lanes still used\n");
        std::exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "portable path only");
}

}  // namespace
