// SPDX-License-Identifier: MIT
// proofcheck against proofs made by an independent implementation
// (tests/fixtures): its output must be exactly what expected.txt records, so
// that a byte-order or hashing mistake shared by our generator and checker
// cannot hide.
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>
#include <string>

#include "programs/harness.h"
#include "support/vectors.h"

namespace programs_test {
namespace {

namespace fs = std::filesystem;

const std::string kCheck = program_path("proofcheck");
const std::string kUnwrapErr = "called `Result::unwrap()` on an `Err` value: ";

// expected.txt: "<file> <result line>" or "<file> ERR <kind>", one a line.
std::map<std::string, std::string> expected_results() {
  std::ifstream in(test_support::fixtures_dir() / "expected.txt");
  if (!in) throw std::runtime_error("missing tests/fixtures/expected.txt");
  std::map<std::string, std::string> out;
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    const auto space = line.find(' ');
    if (space == std::string::npos)
      throw std::runtime_error("expected.txt: bad line: " + line);
    out[line.substr(0, space)] = line.substr(space + 1);
  }
  return out;
}

const char* const kKnownAnswers[] = {
    "independent-random.proof",
    "independent-x1.proof",
    "torsioned-key.proof",
};

class KnownAnswerTest : public testing::TestWithParam<const char*> {};

TEST_P(KnownAnswerTest, ProofcheckPrintsTheRecordedResult) {
  const char* file = GetParam();
  const auto expected = expected_results();
  const auto it = expected.find(file);
  ASSERT_NE(it, expected.end()) << file << " is not in expected.txt";

  const Result r =
      run(kCheck, {(test_support::fixtures_dir() / file).string()});
  const std::string& want = it->second;
  if (want.rfind("ERR ", 0) == 0) {
    // A refused proof: the fatal stop of a failed verification.
    EXPECT_TRUE(fatal_stop(r, kUnwrapErr + want.substr(4), "src/verify:35:10"));
  } else {
    EXPECT_TRUE(ended(r, 0, want + "\n", ""));
  }
}

// "independent-x1.proof" -> "independent_x1".
std::string case_name(const testing::TestParamInfo<const char*>& param) {
  std::string name = fs::path(param.param).stem().string();
  for (char& ch : name)
    if (ch == '-') ch = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, KnownAnswerTest,
                         testing::ValuesIn(kKnownAnswers), case_name);

// The table covers every fixture, and the recorded answers agree with
// libsodium and libsecp256k1 where the secret is known (x = 1).
TEST(KnownAnswers, CoverEveryFixtureAndMatchAnIndependentKeyDerivation) {
  const auto expected = expected_results();
  std::set<std::string> proofs, listed, tabled;
  for (const auto& entry : fs::directory_iterator(test_support::fixtures_dir()))
    if (entry.path().extension() == ".proof")
      proofs.insert(entry.path().filename().string());
  for (const auto& [file, result] : expected) listed.insert(file);
  for (const char* file : kKnownAnswers) tabled.insert(file);
  EXPECT_EQ(proofs, listed);
  EXPECT_EQ(tabled, listed);

  std::string one(32, '\0');
  one[0] = 1;
  EXPECT_EQ(expected.at("independent-x1.proof") + "\n",
            expected_keys_line(one));
}

}  // namespace
}  // namespace programs_test
