// proofsmith end to end: the built program, its files, outputs and statuses.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "programs/harness.h"

namespace programs_test {
namespace {

namespace fs = std::filesystem;

const std::string kSmith = program_path("proofsmith");
const std::string kCheck = program_path("proofcheck");

std::string confirmation(const std::string& quoted_path) {
  return "successfully wrote dleq_proof to " + quoted_path + " and key to " +
         quoted_path + ".key\n";
}

unsigned current_umask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

bool is_empty_dir(const fs::path& dir) { return fs::is_empty(dir); }

// A key file must hold the masked secret, and the checker must report exactly
// the keys that secret gives, computed without our library.
void expect_accepted_with_key(const std::string& proof_path,
                              const std::string& key_path) {
  const std::string key = read_file(key_path);
  ASSERT_EQ(key.size(), 32u);
  EXPECT_LT(static_cast<unsigned char>(key[31]), 16u);
  EXPECT_EQ(mode_of(key_path), 0600u);
  EXPECT_EQ(read_file(proof_path).size(), kProofSize);
  EXPECT_TRUE(ended(run(kCheck, {proof_path}), 0, expected_keys_line(key), ""));
}

using ProofsmithTest = GeneratedProofTest;

TEST_F(ProofsmithTest, WritesProofAndKeyThatTheCheckerAcceptsWithTheirKeys) {
  const Generated& g = generated();
  EXPECT_TRUE(ended(g.run, 0, confirmation("\"" + g.proof_path + "\""), ""));
  // The three counts of a 252-bit proof, 252 = FC 00 little-endian.
  for (std::size_t offset :
       {std::size_t{0}, kSecpCountOffset, kRingCountOffset}) {
    EXPECT_EQ(g.proof.substr(offset, 2), std::string("\xfc\x00", 2))
        << "count at " << offset;
  }
  EXPECT_EQ(mode_of(g.proof_path), 0666u & ~current_umask());
  expect_accepted_with_key(g.proof_path, g.key_path);
}

TEST(ProofsmithEndToEnd, WithoutPathStopsAfterGenerationTouchingNoFile) {
  TempDir dir;
  Options in_dir;
  in_dir.cwd = dir.path().string();
  EXPECT_TRUE(fatal_stop(run(kSmith, {}, in_dir),
                         "called `Option::unwrap()` on a `None` value",
                         "src/generate:18:39"));
  EXPECT_TRUE(is_empty_dir(dir.path()));
}

// Failures of the file steps: the error report, status 1, and what stays.
TEST(ProofsmithEndToEnd, FileFailuresEndWithTheErrorReport) {
  const std::string not_found =
      "Error: Os { code: 2, kind: NotFound, message: \"No such file or "
      "directory\" }\n";
  const std::string is_dir =
      "Error: Os { code: 21, kind: IsADirectory, message: \"Is a directory\" "
      "}\n";
  TempDir empty_path_dir, dir_dir, key_dir_dir;
  fs::create_directory(dir_dir.path() / "d");
  fs::create_directory(key_dir_dir.path() / "p.key");

  struct Case {
    const char* name;
    const TempDir& dir;
    std::string arg;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"empty path", empty_path_dir, "", not_found},
      {"directory", dir_dir, "d", is_dir},
      {"key path a directory", key_dir_dir, "p", is_dir},
  };
  // The runs are independent; each spends a full generation, so they run at
  // the same time.
  std::vector<Child> children;
  for (const Case& c : cases) {
    Options in_dir;
    in_dir.cwd = c.dir.path().string();
    children.push_back(start(kSmith, {c.arg}, in_dir));
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_TRUE(ended(children[i].wait(), 1, "", cases[i].err))
        << cases[i].name;
  }

  EXPECT_TRUE(is_empty_dir(empty_path_dir.path()));
  EXPECT_TRUE(fs::is_directory(dir_dir.path() / "d"));
  EXPECT_FALSE(fs::exists(dir_dir.path() / "d.key"));
  // The proof file was complete before the key path failed.
  const std::string proof = key_dir_dir.file("p");
  ASSERT_EQ(read_file(proof).size(), kProofSize);
  const Result check = run(kCheck, {proof});
  EXPECT_TRUE(check.exited && check.code == 0 && check.out.size() == 195)
      << check.err;
}

TEST(ProofsmithEndToEnd, ReplacesLongerFilesAndNarrowsAnOpenKeyFile) {
  TempDir dir;
  const std::string proof = dir.file("out.bin");
  const std::string key = proof + ".key";
  write_file(proof, std::string(100000, 'A'));
  write_file(key, std::string(100, 'K'));
  ASSERT_EQ(::chmod(key.c_str(), 0644), 0);

  const Result r = run(kSmith, {proof});
  EXPECT_TRUE(ended(r, 0, confirmation("\"" + proof + "\""), ""));
  // Exactly the new bytes, nothing of the old content; the key file, which
  // existed with 0644, holds only the secret and is 0600 now.
  EXPECT_EQ(read_file(key).size(), 32u);
  expect_accepted_with_key(proof, key);
}

TEST(ProofsmithEndToEnd, ConfirmationShowsThePathInItsDebugForm) {
  TempDir dir;
  // A quote, a backslash, a line break, a precomposed é (copied) and an e
  // with a combining acute accent (the mark is escaped).
  const std::string name = "a\"b\\c\nd \xc3\xa9 e\xcc\x81.bin";
  Options in_dir;
  in_dir.cwd = dir.path().string();
  // Arguments after the path are ignored.
  const Result r = run(kSmith, {name, "--extra", "more"}, in_dir);
  EXPECT_TRUE(ended(
      r, 0, confirmation("\"a\\\"b\\\\c\\nd \xc3\xa9 e\\u{301}.bin\""), ""));
  expect_accepted_with_key(dir.file(name), dir.file(name + ".key"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()),
                          fs::directory_iterator()),
            2);
}

TEST(ProofsmithEndToEnd, NonUtf8ArgumentStopsBeforeAnythingElse) {
  TempDir dir;
  Options in_dir;
  in_dir.cwd = dir.path().string();
  // Only the second argument is bad; all are checked before the path is used.
  const Result r = run(kSmith, {"out", "\xc3\xa9\xff\xc3("}, in_dir);
  EXPECT_TRUE(fatal_stop(
      r, "called `Result::unwrap()` on an `Err` value: \"\xc3\xa9\\xFF\\xC3(\"",
      "proofsmith/src/generate\\.cpp:[0-9]+:[0-9]+"));
  EXPECT_TRUE(is_empty_dir(dir.path()));
}

TEST(ProofsmithEndToEnd, FailedConfirmationIsAFatalStopAfterBothFiles) {
  TempDir dir;
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  int pipe_fds[2];
  ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
  ::close(pipe_fds[0]);  // nobody will read: writing gives EPIPE

  struct Case {
    int fd;
    const char* path;
    const char* message;
  } cases[] = {
      {full, "full.bin",
       "failed printing to stdout: No space left on device (os error 28)"},
      {pipe_fds[1], "pipe.bin",
       "failed printing to stdout: Broken pipe (os error 32)"},
  };
  std::vector<Child> children;
  for (const Case& c : cases) {
    Options to_fd;
    to_fd.stdout_fd = c.fd;
    children.push_back(start(kSmith, {dir.file(c.path)}, to_fd));
  }
  ::close(full);
  ::close(pipe_fds[1]);
  for (std::size_t i = 0; i < children.size(); ++i) {
    EXPECT_TRUE(fatal_stop(children[i].wait(), cases[i].message,
                           "proofsmith/src/generate\\.cpp:[0-9]+:[0-9]+"));
    expect_accepted_with_key(dir.file(cases[i].path),
                             dir.file(std::string(cases[i].path) + ".key"));
  }
}

TEST(ProofsmithEndToEnd, ClosedStandardStreamsDoNotCaptureTheFiles) {
  // Without /dev/null on 0, 1 and 2 the two files would take descriptors 0
  // and 1, and the confirmation line would land in the key file.
  TempDir dir;
  Options closed;
  closed.closed_fds = {0, 1, 2};
  const std::string proof = dir.file("p.bin");
  EXPECT_TRUE(ended(run(kSmith, {proof}, closed), 0, "", ""));
  expect_accepted_with_key(proof, proof + ".key");
}

}  // namespace
}  // namespace programs_test
