// SPDX-License-Identifier: MIT
// Proofs of one secret made in a parent and in its forked child, through the
// C++ face (DLEQProof::generate) and the C face (quorv_prove): the two share
// no commitment and no ring signature field. A child that went on with its
// parent's random stream would repeat the secp256k1 blindings and the ring
// responses, and bit i of x would show in whether ring i's responses match.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "crypto/dleq/proof.h"
#include "crypto/dleq/proof_codec.h"
#include "quorv.h"
#include "support/raw_fork.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The layout of a 252-bit proof: the Ed25519 list, the secp256k1 list, the
// rings (six 32-byte fields each), then pok_0 and pok_1.
constexpr std::size_t kBits = 252;
constexpr std::size_t kEdList = 2;
constexpr std::size_t kSecpList = kEdList + kBits * 32 + 2;
constexpr std::size_t kRings = kSecpList + kBits * 33 + 2;
constexpr std::size_t kPok0 = kRings + kBits * 192;

// Every commitment and every ring field of `proof`, each as its bytes.
std::vector<std::string> elements(const Bytes& proof) {
  EXPECT_EQ(proof.size(), std::size_t{QUORV_PROOF_SIZE});
  std::vector<std::string> out;
  if (proof.size() != QUORV_PROOF_SIZE) return out;
  const auto at = [&](std::size_t offset, std::size_t n) {
    out.emplace_back(reinterpret_cast<const char*>(proof.data()) + offset, n);
  };
  for (std::size_t i = 0; i < kBits; ++i) at(kEdList + 32 * i, 32);
  for (std::size_t i = 0; i < kBits; ++i) at(kSecpList + 33 * i, 33);
  for (std::size_t i = 0; i < kBits * 6; ++i) at(kRings + 32 * i, 32);
  for (std::size_t i = 0; i < 4; ++i) at(kPok0 + 32 * i, 32);
  return out;
}

using Prover = std::function<Bytes(const std::array<std::uint8_t, 32>&)>;

Bytes prove_cpp(const std::array<std::uint8_t, 32>& x) {
  return consensus::as_canonical_bytes(crypto::dleq::DLEQProof::generate(x));
}

Bytes prove_c(const std::array<std::uint8_t, 32>& x) {
  Bytes proof(QUORV_PROOF_SIZE);
  if (quorv_prove(proof.data(), proof.size(), nullptr, x.data()) != QUORV_OK)
    proof.clear();
  return proof;
}

// A proof of x in the parent, then a fork (by the C library, or by the bare
// system call that runs no pthread_atfork handler), then one proof of the
// same x in the child (sent back through a pipe) and one in the parent.
std::pair<Bytes, Bytes> proofs_across_fork(
    const Prover& prove, bool raw, const std::array<std::uint8_t, 32>& x) {
  EXPECT_EQ(prove(x).size(), std::size_t{QUORV_PROOF_SIZE});
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  const pid_t pid = raw ? test_support::raw_fork() : ::fork();
  if (pid == 0) {
    const Bytes mine = prove(x);
    std::size_t done = 0;
    while (done < mine.size()) {
      const ssize_t n = ::write(fds[1], mine.data() + done, mine.size() - done);
      if (n <= 0) ::_exit(1);
      done += static_cast<std::size_t>(n);
    }
    ::_exit(mine.size() == QUORV_PROOF_SIZE ? 0 : 1);
  }
  ::close(fds[1]);
  const Bytes parent = prove(x);
  Bytes child;
  std::uint8_t chunk[4096];
  for (ssize_t n; (n = ::read(fds[0], chunk, sizeof chunk)) > 0;)
    child.insert(child.end(), chunk, chunk + n);
  ::close(fds[0]);
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  return {parent, child};
}

TEST(ForkedProofs, ParentAndChildShareNoCommitmentOrRingField) {
  // Bits of both values, so that either answer of a ring would show.
  std::array<std::uint8_t, 32> x{};
  for (std::size_t i = 0; i < 32; ++i)
    x[i] = static_cast<std::uint8_t>(0x5a ^ (i * 37));
  x[31] &= 0x0f;
  const struct {
    const char* name;
    Prover prove;
  } faces[] = {{"DLEQProof::generate", prove_cpp}, {"quorv_prove", prove_c}};
  for (const auto& face : faces) {
    for (bool raw : {false, true}) {
      SCOPED_TRACE(std::string(face.name) +
                   (raw ? std::string(", ") + test_support::kRawForkName
                        : std::string(", fork()")));
      const auto [parent, child] = proofs_across_fork(face.prove, raw, x);
      const std::vector<std::string> seen = elements(parent);
      const std::set<std::string> in_parent(seen.begin(), seen.end());
      std::size_t shared = 0;
      for (const std::string& e : elements(child)) shared += in_parent.count(e);
      EXPECT_EQ(shared, 0u) << "elements that both proofs hold";
    }
  }
}

}  // namespace
