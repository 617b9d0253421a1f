// SPDX-License-Identifier: MIT
// proofcheck end to end: malformed and altered proof files, odd paths and
// standard-stream failures, each with its exact fatal stop.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "programs/harness.h"

namespace programs_test {
namespace {

namespace fs = std::filesystem;

const std::string kCheck = program_path("proofcheck");

const std::string kUnwrapErr = "called `Result::unwrap()` on an `Err` value: ";
const std::string kUnwrapNone = "called `Option::unwrap()` on a `None` value";
const std::string kShortRead =
    kUnwrapErr +
    "Io(Error { kind: UnexpectedEof, message: \"failed to fill whole "
    "buffer\" })";
const std::string kLeftOver =
    kUnwrapErr +
    "ParseFailed(\"data not consumed entirely when explicitly "
    "deserializing\")";

using ProofcheckTest = GeneratedProofTest;

TEST_F(ProofcheckTest, FileContentsEndAtTheirFixedStops) {
  const std::string& proof = generated().proof;
  struct Case {
    std::string name;
    std::string content;
    std::string message;
    std::string location;
  };
  std::vector<Case> cases = {
      {"empty file", "", kShortRead, "src/verify:20:67"},
      {"one extra byte", proof + '\0', kLeftOver, "src/verify:20:67"},
      // More trailing bytes than the largest encoding: the bounded read still
      // sees bytes left over.
      {"17 MB appended", proof + std::string(17'000'000, '\x5a'), kLeftOver,
       "src/verify:20:67"},
      {"ring Ed25519 scalar changed",
       flip_bit(proof, kRingsOffset + 64),  // bit 0, ed_response_1
       kUnwrapErr + "InvalidRingSignature", "src/verify:35:10"},
      {"ring secp256k1 scalar changed",
       // Last (least significant) byte of secp_response_0 of bit 251.
       flip_bit(proof, kRingsOffset + 251 * kRingSize + 160 + 31),
       kUnwrapErr + "InvalidRingSignature", "src/verify:35:10"},
      {"pok_0 scalar changed", flip_bit(proof, kPok0Offset + 32),
       kUnwrapErr + "InvalidProofOfKnowledge", "src/verify:35:10"},
      // Three empty lists and the proofs of knowledge of a real proof: it
      // decodes, and the secp256k1 key is the point at infinity.
      {"three empty lists", std::string(6, '\0') + proof.substr(kPok0Offset),
       kUnwrapNone, "src/verify:33:56"},
  };
  // Cut anywhere, including inside each count and with 63 bytes of pok_1.
  for (std::size_t length :
       {std::size_t{1}, std::size_t{2}, std::size_t{33}, kSecpCountOffset + 1,
        kSecpCountOffset + 2, kRingCountOffset, kRingsOffset + 191, kPok0Offset,
        kPok1Offset, kPok1Offset + 1, kProofSize - 1}) {
    cases.push_back({"cut to " + std::to_string(length),
                     proof.substr(0, length), kShortRead, "src/verify:20:67"});
  }

  TempDir dir;
  std::vector<Child> children;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string path = dir.file("case" + std::to_string(i));
    write_file(path, cases[i].content);
    children.push_back(start(kCheck, {path}));
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_TRUE(
        fatal_stop(children[i].wait(), cases[i].message, cases[i].location))
        << cases[i].name;
  }
}

// From an independent prover: every ring closes and the pok_0 equation
// holds, but the Ed25519 key is x·B + T4 (tests/fixtures/README.md), which no
// secret has.
TEST(ProofcheckEndToEnd, KeyWithASmallOrderPartIsRefusedAtPok0) {
  const Result r = run(kCheck, {std::string(QUORV_TEST_DATA_DIR) +
                                "/fixtures/torsioned-key.proof"});
  EXPECT_TRUE(fatal_stop(r, kUnwrapErr + "InvalidProofOfKnowledge",
                         "src/verify:35:10"));
}

TEST(ProofcheckEndToEnd, PathsThatGiveNoProof) {
  TempDir dir;
  const Result none = run(kCheck, {});
  EXPECT_TRUE(fatal_stop(none, kUnwrapNone, "src/verify:14:39"));
  EXPECT_TRUE(fatal_stop(
      run(kCheck, {dir.file("missing")}),
      "no file found: Os { code: 2, kind: NotFound, message: \"No such file "
      "or directory\" }",
      "src/verify:15:43"));
  // A directory opens and reports a size, but cannot be read.
  EXPECT_TRUE(fatal_stop(
      run(kCheck, {dir.path().string()}),
      "buffer overflow: Os { code: 21, kind: IsADirectory, message: \"Is a "
      "directory\" }",
      "src/verify:19:25"));
}

TEST(ProofcheckEndToEnd, UnreadableFileIsNoFileFound) {
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const std::string path = dir.file("locked");
  write_file(path, "x");
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  Options options;
  // Root reads any file: run as nobody then.
  if (::geteuid() == 0) options.user = std::make_pair(65534, 65534);
  const Result r = run(kCheck, {path}, options);
  if (r.exited && r.code == 127) GTEST_SKIP() << "program not executable";
  EXPECT_TRUE(fatal_stop(
      r,
      "no file found: Os { code: 13, kind: PermissionDenied, message: "
      "\"Permission denied\" }",
      "src/verify:15:43"));
}

TEST(ProofcheckEndToEnd, NonUtf8ArgumentStopsBeforeTheFileIsRead) {
  const Result r = run(kCheck, {"/nonexistent", "\x80"});
  EXPECT_TRUE(fatal_stop(r, kUnwrapErr + "\"\\x80\"",
                         "quorv_core/src/tools/process\\.cpp:[0-9]+:[0-9]+"));
}

TEST(ProofcheckEndToEnd, EndlessDeviceIsReadOnlyUpToTheLargestEncoding) {
  // /dev/zero reports size 0 and never ends. Its zeros give three empty
  // lists, a pok_0 that decodes, and an r of zero that is rejected.
  Options bounded;
  bounded.timeout_seconds = 60;
  const Result r = run(kCheck, {"/dev/zero"}, bounded);
  EXPECT_TRUE(fatal_stop_matching(
      r, "called `Result::unwrap\\(\\)` on an `Err` value: .*",
      "src/verify:20:67"));
  EXPECT_EQ(r.err.find("Io(Error"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("ParseFailed"), std::string::npos) << r.err;
  // 16.8 MB at most are read; the sanitizers' overhead stays well below this.
  EXPECT_LT(r.max_rss_kib, 512 * 1024);
}

// Any file longer than the largest encoding ends alike, refused at decoding,
// whatever size it reports: the buffer is never reserved beyond the bytes
// that the bounded read may deliver. Sparse files of 8 GB and 1 TiB hold no
// blocks, so they cost nothing here.
TEST(ProofcheckEndToEnd,
     FilesOfAnySizeBeyondTheLargestEncodingAreRefusedAlike) {
  const std::string refused =
      kUnwrapErr +
      "Other(InvalidEncoding(\"ECDSA signature r is not in 1..n-1\"))";
  TempDir dir;
  struct Case {
    const char* name;
    off_t size;
  } cases[] = {
      {"17 MB", off_t{17'000'000}},
      {"8 GB", off_t{8} << 30},
      {"1 TiB", off_t{1} << 40},
  };
  for (const Case& c : cases) {
    const std::string path = dir.file(c.name);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const bool sized = ::ftruncate(fd, c.size) == 0;
    ::close(fd);
    if (!sized)
      GTEST_SKIP() << "file system refuses a sparse file of " << c.name;
    const Result r = run(kCheck, {path});
    EXPECT_TRUE(fatal_stop(r, refused, "src/verify:20:67")) << c.name;
    // Never more than the read cap (16.8 MB) plus the decoded lists.
    EXPECT_LT(r.max_rss_kib, 512 * 1024) << c.name;
  }
}

TEST_F(ProofcheckTest, PipesAreReadToTheirEnd) {
  const Generated& g = generated();
  const std::string line = expected_keys_line(g.key);
  TempDir dir;
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A pipe reports size 0; its content arrives in pieces.
  std::thread writer([&] {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    for (std::size_t done = 0; done < g.proof.size();) {
      const std::size_t piece =
          std::min<std::size_t>(1000, g.proof.size() - done);
      const ssize_t n = ::write(fd, g.proof.data() + done, piece);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
  });
  const Result from_fifo = run(kCheck, {fifo});
  // Should the program never have opened the FIFO, this releases the writer.
  const int release = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  writer.join();
  if (release >= 0) ::close(release);
  EXPECT_TRUE(ended(from_fifo, 0, line, ""));

  // The same through bash's process substitution (/dev/fd/N).
  if (::access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "no /bin/bash";
  const Result substituted = run(
      "/bin/bash", {"-c", "exec \"$0\" <(cat \"$1\")", kCheck, g.proof_path});
  EXPECT_TRUE(ended(substituted, 0, line, ""));
}

// Decoding and verification use no randomness: with every getrandom call
// failing (strace injects ENOSYS into each), a valid proof is still checked,
// and the only calls tried are the C library's non-blocking one for its heap
// (which falls back by itself), never a blocking draw.
TEST_F(ProofcheckTest, VerificationDrawsNoRandomness) {
  const std::optional<std::string> strace = strace_path();
  if (!strace) GTEST_SKIP() << "no strace (scripts/setup installs it)";
  QUORV_SKIP_UNDER_EMULATOR("strace would see the emulator's own calls");
  TempDir dir;
  const std::string log = dir.file("trace");
  Options traced;
  // LeakSanitizer cannot run under ptrace (in the sanitizer build).
  traced.env = {{"ASAN_OPTIONS", "detect_leaks=0"}};
  const Result r =
      run(*strace,
          {"-f", "-qq", "-o", log, "-e", "trace=getrandom", "-e",
           "inject=getrandom:error=ENOSYS", kCheck, generated().proof_path},
          traced);
  if (strace_refused(r)) GTEST_SKIP() << "strace cannot trace here: " << r.err;
  EXPECT_TRUE(ended(r, 0, expected_keys_line(generated().key), ""));
  std::istringstream calls(read_file(log));
  for (std::string line; std::getline(calls, line);) {
    if (line.find("getrandom(") == std::string::npos) continue;
    EXPECT_NE(line.find("GRND_NONBLOCK"), std::string::npos) << line;
  }
}

TEST_F(ProofcheckTest, FailedResultLineIsAFatalStop) {
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  Options to_full;
  to_full.stdout_fd = full;
  const Result r_full = run(kCheck, {generated().proof_path}, to_full);
  ::close(full);
  EXPECT_TRUE(fatal_stop(
      r_full,
      "failed printing to stdout: No space left on device (os error 28)",
      "quorv_core/src/tools/output\\.cpp:[0-9]+:[0-9]+"));

  int pipe_fds[2];
  ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
  ::close(pipe_fds[0]);
  Options to_pipe;
  to_pipe.stdout_fd = pipe_fds[1];
  const Result r_pipe = run(kCheck, {generated().proof_path}, to_pipe);
  ::close(pipe_fds[1]);
  EXPECT_TRUE(fatal_stop(r_pipe,
                         "failed printing to stdout: Broken pipe (os error 32)",
                         "quorv_core/src/tools/output\\.cpp:[0-9]+:[0-9]+"));
}

TEST_F(ProofcheckTest, ClosedStandardStreamsAreReopened) {
  // With descriptor 1 closed and not reopened the result line would fail
  // with EBADF; on /dev/null it succeeds.
  Options closed;
  closed.closed_fds = {0, 1, 2};
  EXPECT_TRUE(ended(run(kCheck, {generated().proof_path}, closed), 0, "", ""));
}

}  // namespace
}  // namespace programs_test
