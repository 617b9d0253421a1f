// SPDX-License-Identifier: MIT
// A request for memory that fails ends either program with exactly
// "memory allocation of N bytes failed" (N the size of that request) and
// SIGABRT, whatever code asked: here a list reservation deep inside decoding
// and a table built inside generation.
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "crypto/dleq/ring_signature.h"
#include "crypto/ed25519/point.h"
#include "programs/harness.h"

namespace programs_test {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMaxCount = 65535;

// The programs keep AddressSanitizer's operator new in its build
// (src/tools/runtime), and the test build of proofsmith is not made there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

// The largest valid encoding: three lists of 65535 entries (the identity,
// G, rings of scalars 0 and 1), then pok_0 (the identity, 0) and pok_1
// (1, 1). It decodes; verification refuses it for its list sizes.
std::string largest_encoding() {
  const std::string count("\xff\xff", 2);
  const std::string identity = std::string(1, '\x01') + std::string(31, '\0');
  std::string g;
  for (const char* hex =
           "0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798";
       *hex != '\0'; hex += 2)
    g.push_back(static_cast<char>(std::stoi(std::string(hex, 2), nullptr, 16)));
  const std::string zero(32, '\0');
  const std::string one = std::string(31, '\0') + '\x01';
  const std::string ring = zero + one + zero + one + zero + one;
  std::string out = count;
  for (std::uint64_t i = 0; i < kMaxCount; ++i) out += identity;
  out += count;
  for (std::uint64_t i = 0; i < kMaxCount; ++i) out += g;
  out += count;
  for (std::uint64_t i = 0; i < kMaxCount; ++i) out += ring;
  return out + identity + zero + one + one;
}

TEST(AllocationFailure, DeepInsideDecodingEndsWithTheAllocationMessage) {
  if (kAddressSanitizer)
    GTEST_SKIP() << "AddressSanitizer has its own allocator and report";
  TempDir dir;
  const std::string path = dir.file("largest.proof");
  write_file(path, largest_encoding());
  ASSERT_EQ(read_file(path).size(), 134 + 257 * kMaxCount);
  const std::string check = program_path("proofcheck");
  // With memory enough it decodes and is refused by verification.
  EXPECT_TRUE(fatal_stop(
      run(check, {path}),
      "called `Result::unwrap()` on an `Err` value: InvalidPedersenCommitment",
      "src/verify:35:10"));
  QUORV_SKIP_UNDER_EMULATOR("RLIMIT_DATA is ignored by the emulator");

  // Room for the file buffer and the first two lists and a few MiB besides,
  // not for the ring list: its reservation (before its first entry is read)
  // is the request that fails.
  const std::uint64_t buffer = 134 + 257 * kMaxCount + 1;
  const std::uint64_t ed_list = kMaxCount * sizeof(crypto::ed25519::Point);
  const std::uint64_t secp_list = kMaxCount * 64;
  const std::uint64_t rings =
      kMaxCount * sizeof(crypto::dleq::BitRingSignature);
  ASSERT_GT(rings, std::uint64_t{10} << 20);
  Options limited;
  limited.data_limit = buffer + ed_list + secp_list + (std::uint64_t{6} << 20);
  const Result r = run(check, {path}, limited);
  EXPECT_TRUE(r.exited == false && r.code == SIGABRT)
      << r.exited << " " << r.code << ": " << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "memory allocation of " + std::to_string(rings) +
                       " bytes failed\n");
}

TEST(AllocationFailure, InsideGenerationEndsWithTheAllocationMessage) {
  if (kAddressSanitizer)
    GTEST_SKIP() << "AddressSanitizer has its own allocator and report";
  // proofsmith built with a malloc that fails every request above a size.
  const std::string smith = program_path("proofsmith_failing_malloc");
  TempDir dir;
  Options in_dir;
  in_dir.cwd = dir.path().string();
  in_dir.env = {{"QUORV_TEST_FAIL_MALLOC_ABOVE", "1000000000"}};
  const Result fine = run(smith, {"p"}, in_dir);
  ASSERT_TRUE(fine.exited && fine.code == 0) << fine.err;
  fs::remove(dir.path() / "p");
  fs::remove(dir.path() / "p.key");

  // Generation builds tables of about 80 kB; the first of them fails,
  // before any file is touched.
  constexpr std::uint64_t kLimit = 50000;
  in_dir.env = {{"QUORV_TEST_FAIL_MALLOC_ABOVE", std::to_string(kLimit)}};
  const Result r = run(smith, {"p"}, in_dir);
  EXPECT_TRUE(r.exited == false && r.code == SIGABRT)
      << r.exited << " " << r.code << ": " << r.err;
  EXPECT_EQ(r.out, "");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(
      r.err, m, std::regex("memory allocation of ([0-9]+) bytes failed\n")))
      << r.err;
  EXPECT_GT(std::stoull(m[1]), kLimit);
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// Every allocation of a proofsmith run, failed in turn (the preloaded
// allocator fails the Nth request and all after it, whoever makes it: our
// code, the C++ library, glibc itself): the run either succeeds with a
// matching pair or ends with exactly the allocation message, and then both
// files are as they were before the run, since everything the run allocates
// is allocated before the first file is touched.
TEST(AllocationFailure, EachAllocationOfAGeneratorRunFailedInTurn) {
  if (kAddressSanitizer)
    GTEST_SKIP() << "AddressSanitizer has its own allocator and report";
  const std::string smith = program_path("proofsmith");
  const std::string preload = program_path("libquorv_test_fail_allocations.so");
  const std::string old_proof(kProofSize, 'P'), old_key(32, 'K');

  // How many requests a whole run makes.
  TempDir counted;
  Options counting;
  counting.cwd = counted.path().string();
  counting.env = {{"LD_PRELOAD", preload},
                  {"QUORV_TEST_ALLOCATION_COUNT_FILE", counted.file("count")}};
  const Result whole = run(smith, {"p"}, counting);
  ASSERT_TRUE(whole.exited && whole.code == 0) << whole.err;
  const std::uint64_t total = std::stoull(read_file(counted.file("count")));
  ASSERT_GT(total, 10u);

  std::map<std::string, std::vector<std::uint64_t>> outcomes;
  constexpr std::uint64_t kAtOnce = 6;
  for (std::uint64_t first = 1; first <= total + 1; first += kAtOnce) {
    struct Running {
      std::uint64_t n;
      std::unique_ptr<TempDir> dir;
      std::optional<Child> child;
    };
    std::vector<Running> batch;
    for (std::uint64_t n = first; n < first + kAtOnce && n <= total + 1; ++n) {
      Running r{n, std::make_unique<TempDir>(), std::nullopt};
      write_file(r.dir->file("p"), old_proof);
      write_file(r.dir->file("p.key"), old_key);
      Options options;
      options.cwd = r.dir->path().string();
      options.env = {{"LD_PRELOAD", preload},
                     {"QUORV_TEST_FAIL_ALLOCATIONS_FROM", std::to_string(n)}};
      r.child.emplace(start(smith, {"p"}, options));
      batch.push_back(std::move(r));
    }
    for (Running& r : batch) {
      SCOPED_TRACE("failing from allocation " + std::to_string(r.n));
      const Result result = r.child->wait();
      std::set<std::string> names;
      for (const auto& e : fs::directory_iterator(r.dir->path()))
        names.insert(e.path().filename().string());
      EXPECT_EQ(names, (std::set<std::string>{"p", "p.key"}));
      const std::string proof = read_file(r.dir->file("p"));
      const std::string key = read_file(r.dir->file("p.key"));
      if (result.exited && result.code == 0) {
        outcomes["success"].push_back(r.n);
        EXPECT_EQ(result.out,
                  "successfully wrote dleq_proof to \"p\" and key to "
                  "\"p\".key\n");
        EXPECT_EQ(result.err, "");
        ASSERT_EQ(key.size(), 32u);
        EXPECT_TRUE(ended(run(program_path("proofcheck"), {r.dir->file("p")}),
                          0, expected_keys_line(key), ""));
        continue;
      }
      const bool message = std::regex_match(
          result.err, std::regex("memory allocation of [0-9]+ bytes failed\n"));
      outcomes[message ? "allocation message" : result.err].push_back(r.n);
      EXPECT_TRUE(message && !result.exited && result.code == SIGABRT &&
                  result.out.empty())
          << result.exited << " " << result.code << ": " << result.err;
      EXPECT_TRUE(proof == old_proof) << "the proof changed";
      EXPECT_TRUE(key == old_key) << "the key changed";
    }
  }
  // The request after the last one fails nothing: that run succeeds.
  EXPECT_EQ(outcomes["success"].back(), total + 1);
  std::cerr << total << " allocations; outcomes:";
  for (const auto& [outcome, ns] : outcomes)
    std::cerr << " " << (outcome.empty() ? "(nothing)" : outcome) << " x"
              << ns.size();
  std::cerr << "\n";
}

}  // namespace
}  // namespace programs_test
