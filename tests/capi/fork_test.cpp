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
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "crypto/dleq/proof.h"
#include "crypto/dleq/proof_codec.h"
#include "quorv.h"
#include "support/raw_fork.h"
#include "support/vectors.h"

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

// What quorv_fork_probe (support/fork_probe.cpp) prints and its exit code.
struct Probe {
  std::string out;
  int code = -1;
};

Probe run_probe(const std::string& args) {
  Probe p;
  // LeakSanitizer (in the sanitizer build) cannot stop the world of a
  // process in a pid namespace of its own; the probe's leaks are not the
  // question here.
  std::string command = "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}";
  command += "detect_leaks=0\" ";
  command += QUORV_BIN_DIR;
  command += "/quorv_fork_probe ";
  command += args;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return p;
  char chunk[256];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
    p.out.append(chunk, n);
  const int status = ::pclose(pipe);
  p.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return p;
}

// A server that forks while a warm-up thread makes the process's first proof:
// the fork comes at a random moment across that whole proof (about 7 ms), and
// the child, which has only the forking thread, must prove and check on its
// own. A one-time initialiser that the fork copies half-done (a guard held by
// the thread that the child lacks) makes the child wait for ever.
TEST(ForkedProofs, ForkDuringAnotherThreadsFirstProofNeverHangs) {
#if defined(__SANITIZE_ADDRESS__)
  // Its allocator (GCC 12's) takes a lock that fork does not hand over: a
  // child forked while another thread allocates waits for ever inside the
  // sanitizer, whatever the library does.
  GTEST_SKIP() << "AddressSanitizer's allocator is not fork-safe";
#endif
  std::mt19937_64 random(test_support::test_seed());
  std::uniform_int_distribution<long> delay_us(0, 9000);
  // 60 trials, or fewer where a proof is slow (the sanitizer build): at
  // least 5, and no new one after 60 seconds.
  const auto start = std::chrono::steady_clock::now();
  for (int trial = 0; trial < 60; ++trial) {
    if (trial >= 5 &&
        std::chrono::steady_clock::now() - start > std::chrono::seconds(60))
      break;
    const long delay = delay_us(random);
    const Probe p = run_probe("first-proof " + std::to_string(delay));
    ASSERT_NE(p.code, 3) << "the child hung (fork " << delay
                         << " us into the first proof)";
    ASSERT_EQ(p.code, 0) << "fork " << delay << " us into the first proof";
  }
}

// Two processes with one process id, where the page wipe on fork is refused
// (an old kernel, a sandbox) or accepted and not done (qemu-user): an init
// that has drawn and its child in a new pid namespace (pid 1 both), and a
// grandchild that gets its ended grandparent's id back. Proofs of one x made
// on both sides share no commitment and no ring field (a repeated stream
// would repeat all 252 secp256k1 commitments, and show x bit by bit).
TEST(ForkedProofs, SameProcessIdWithoutThePageWipeSharesNothing) {
  const struct {
    const char* args;
  } cases[] = {
      {"namespace refused libc"}, {"namespace refused raw"},
      {"namespace ignored libc"}, {"namespace ignored raw"},
      {"reused refused libc"},    {"reused refused raw"},
      {"reused ignored libc"},    {"reused ignored raw"},
  };
  int ran = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Probe p = run_probe(std::string("same-pid ") + c.args);
    if (p.code == 77) continue;  // no seccomp or no pid namespace here
    ++ran;
    ASSERT_EQ(p.code, 0);
    EXPECT_EQ(p.out, "0\n") << "commitments and ring fields both proofs hold";
  }
  if (ran == 0)
    GTEST_SKIP() << "needs seccomp filters and pid namespaces (a native "
                    "kernel, with the right to make namespaces)";
}

}  // namespace
