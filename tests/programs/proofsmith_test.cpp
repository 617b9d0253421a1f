// proofsmith end to end: the built program, its files, outputs and statuses.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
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

TEST(ProofsmithEndToEnd, ReplacesLongerFilesAndAWiderOldKeyFile) {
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
      "quorv_core/src/tools/process\\.cpp:[0-9]+:[0-9]+"));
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
                           "quorv_core/src/tools/output\\.cpp:[0-9]+:[0-9]+"));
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

// What sits at the key path before a run is replaced by a new regular file;
// nothing is written through it, and a descriptor opened on an old key keeps
// seeing the old bytes.
TEST(ProofsmithKeyFile, WhateverSitsAtTheKeyPathIsReplacedNotWrittenThrough) {
  TempDir dir;
  const auto at = [&](const std::string& name) { return dir.file(name); };
  write_file(at("victim"), "not a key");
  ASSERT_EQ(::chmod(at("victim").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0644), 0);
  const std::string old_key(32, 'K');
  write_file(at("e.key"), old_key);
  ASSERT_EQ(::chmod(at("e.key").c_str(), 0644), 0);
  const int reader = ::open(at("e.key").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);

  std::vector<std::string> names = {"a", "b", "c", "e"};
  ASSERT_EQ(::symlink("victim", at("a.key").c_str()), 0);
  ASSERT_EQ(::symlink("fifo", at("b.key").c_str()), 0);
  ASSERT_EQ(::mkfifo(at("c.key").c_str(), 0644), 0);
  // A device node of our own (the null device), where one may be made.
  const bool device =
      ::mknod(at("device").c_str(), S_IFCHR | 0644, ::makedev(1, 3)) == 0;
  if (device) {
    ASSERT_EQ(::symlink("device", at("d.key").c_str()), 0);
    names.push_back("d");
  }

  Options in_dir;
  in_dir.cwd = dir.path().string();
  // A FIFO opened for writing would block the run: it must not be opened.
  in_dir.timeout_seconds = 60;
  std::vector<Child> children;
  for (const std::string& name : names)
    children.push_back(start(kSmith, {name}, in_dir));
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_TRUE(
        ended(children[i].wait(), 0, confirmation("\"" + names[i] + "\""), ""));
    struct stat key {};
    ASSERT_EQ(::lstat(at(names[i] + ".key").c_str(), &key), 0);
    // (Reading a FIFO left there would block the test.)
    if (!S_ISREG(key.st_mode)) {
      ADD_FAILURE() << "the key path is not a regular file";
      continue;
    }
    expect_accepted_with_key(at(names[i]), at(names[i] + ".key"));
  }

  // The victims are read only where they are regular files.
  EXPECT_EQ(read_file(at("victim")), "not a key");
  EXPECT_EQ(mode_of(at("victim")), 0644u);
  struct stat status {};
  ASSERT_EQ(::lstat(at("fifo").c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
  EXPECT_EQ(status.st_mode & 07777, 0644u);
  if (device) {
    ASSERT_EQ(::lstat(at("device").c_str(), &status), 0);
    EXPECT_TRUE(S_ISCHR(status.st_mode));
    EXPECT_EQ(status.st_mode & 07777, 0644u);
  }
  std::string seen(40, '\0');
  const ssize_t n = ::pread(reader, seen.data(), seen.size(), 0);
  ::close(reader);
  EXPECT_EQ(seen.substr(0, n < 0 ? 0 : static_cast<std::size_t>(n)), old_key);

  // Nothing else was left behind.
  std::set<std::string> entries;
  for (const auto& e : fs::directory_iterator(dir.path()))
    entries.insert(e.path().filename().string());
  std::set<std::string> expected = {"victim", "fifo"};
  if (device) expected.insert("device");
  for (const std::string& name : names) {
    expected.insert(name);
    expected.insert(name + ".key");
  }
  EXPECT_EQ(entries, expected);
}

// A key step that fails leaves an old key exactly as it was and no new file;
// one that used to fail half-way (an old key of another user, 0666, in a
// directory the caller may write: it was emptied, then the narrowing to 0600
// failed) now replaces it whole.
TEST(ProofsmithKeyFile, OldKeyIsKeptWholeOrReplacedWhole) {
  TempDir top;
  ASSERT_EQ(::chmod(top.path().c_str(), 0755), 0);
  const bool root = ::geteuid() == 0;
  constexpr uid_t kNobody = 65534;
  Options as_caller;
  if (root) as_caller.user = std::make_pair(kNobody, kNobody);
  const std::string old_key(32, 'K');
  const auto own = [&](const fs::path& p) {
    if (root) {
      ASSERT_EQ(::lchown(p.c_str(), kNobody, kNobody), 0);
    }
  };

  // A directory in which no new file may be created.
  const fs::path closed = top.path() / "closed";
  fs::create_directory(closed);
  write_file((closed / "p").string(), "old proof");
  write_file((closed / "p.key").string(), old_key);
  for (const char* name : {"", "p", "p.key"}) own(closed / name);
  ASSERT_EQ(::chmod(closed.c_str(), 0555), 0);
  Options in_closed = as_caller;
  in_closed.cwd = closed.string();
  const Result refused = run(kSmith, {"p"}, in_closed);
  if (refused.exited && refused.code == 127)
    GTEST_SKIP() << "program not executable by the other user";
  EXPECT_TRUE(ended(refused, 1, "",
                    "Error: Os { code: 13, kind: PermissionDenied, message: "
                    "\"Permission denied\" }\n"));
  // The key could not be made, so the proof was never touched either.
  EXPECT_EQ(read_file((closed / "p.key").string()), old_key);
  EXPECT_EQ(read_file((closed / "p").string()), "old proof");
  EXPECT_EQ(
      std::distance(fs::directory_iterator(closed), fs::directory_iterator()),
      2);

  if (!root) return;  // the rest needs a second user
  const fs::path open_dir = top.path() / "open";
  fs::create_directory(open_dir);
  own(open_dir);
  const std::string foreign_key = (open_dir / "p.key").string();
  write_file(foreign_key, old_key);
  ASSERT_EQ(::chmod(foreign_key.c_str(), 0666), 0);
  Options in_open = as_caller;
  in_open.cwd = open_dir.string();
  EXPECT_TRUE(ended(run(kSmith, {"p"}, in_open), 0, confirmation("\"p\""), ""));
  struct stat key {};
  ASSERT_EQ(::stat(foreign_key.c_str(), &key), 0);
  EXPECT_EQ(key.st_uid, kNobody);
  expect_accepted_with_key((open_dir / "p").string(), foreign_key);
}

// The key is written through a temporary file whose name is no longer than
// the key file's own: a key name at the length limit (255) still works, one
// over it fails with code 36 as before, and no temporary file stays.
TEST(ProofsmithKeyFile, KeyNamesAtAndOverTheLengthLimit) {
  TempDir at_limit, over_limit;
  const std::string fits(251, 'n'), too_long(252, 'n');
  Options in_dir;
  in_dir.cwd = at_limit.path().string();
  Child fitting = start(kSmith, {fits}, in_dir);
  in_dir.cwd = over_limit.path().string();
  Child failing = start(kSmith, {too_long}, in_dir);
  EXPECT_TRUE(ended(fitting.wait(), 0, confirmation("\"" + fits + "\""), ""));
  expect_accepted_with_key(at_limit.file(fits), at_limit.file(fits + ".key"));
  EXPECT_TRUE(ended(failing.wait(), 1, "",
                    "Error: Os { code: 36, kind: FilenameTooLong, message: "
                    "\"File name too long\" }\n"));
  EXPECT_EQ(read_file(over_limit.file(too_long)).size(), kProofSize);
  EXPECT_EQ(std::distance(fs::directory_iterator(over_limit.path()),
                          fs::directory_iterator()),
            1);
}

// The order of the steps as the system sees them: the process is undumpable
// before the secret is drawn; the folder is opened, the interrupting signals
// are blocked, the key goes into a new 0600 file without a name and is
// flushed, all before the proof file is touched; the proof file is opened
// without truncation, locked, emptied, written and flushed; only then is the
// key linked under a hidden name and renamed into place, the folder flushed
// and the signal mask restored, all before the confirmation.
TEST(ProofsmithKeyFile, KeyIsReadyBeforeTheProofAndNamedAfterIt) {
  const std::optional<std::string> strace = strace_path();
  if (!strace) GTEST_SKIP() << "no strace (scripts/setup installs it)";
  TempDir dir, trace_dir;
  const std::string log = trace_dir.file("trace");
  Options in_dir;
  in_dir.cwd = dir.path().string();
  // LeakSanitizer cannot run under ptrace (in the sanitizer build).
  in_dir.env = {{"ASAN_OPTIONS", "detect_leaks=0"}};
  const Result r = run(
      *strace,
      {"-f", "-qq", "-o", log, "-e",
       "trace=prctl,getrandom,openat,write,fsync,fdatasync,flock,ftruncate,"
       "linkat,rename,renameat,renameat2,rt_sigprocmask",
       kSmith, "p.bin"},
      in_dir);
  if (strace_refused(r)) GTEST_SKIP() << "strace cannot trace here: " << r.err;
  ASSERT_TRUE(ended(r, 0, confirmation("\"p.bin\""), ""));

  std::vector<std::string> calls;
  std::istringstream in(read_file(log));
  for (std::string line; std::getline(in, line);) calls.push_back(line);
  std::size_t at = 0;
  std::smatch m;
  // The first call from `at` on that matches `pattern`; the test stops if
  // there is none.
  const auto next = [&](const std::string& pattern) {
    const std::regex re(pattern);
    for (; at < calls.size(); ++at)
      if (std::regex_search(calls[at], m, re)) return true;
    ADD_FAILURE() << "no call matching " << pattern << " in order; trace:\n"
                  << read_file(log);
    return false;
  };
  // No call from `from` up to `at` matches `pattern`.
  const auto none_between = [&](std::size_t from, const std::string& pattern) {
    const std::regex re(pattern);
    for (std::size_t i = from; i < at; ++i)
      EXPECT_FALSE(std::regex_search(calls[i], re)) << calls[i];
  };
  ASSERT_TRUE(next(R"x(prctl\(PR_SET_DUMPABLE, SUID_DUMP_DISABLE\) = 0)x"));
  ASSERT_TRUE(next(R"x(getrandom\([^\n]*, 32, 0\) = 32)x"));  // the secret
  ASSERT_TRUE(next(R"x(openat\(AT_FDCWD, "\.", O_RDONLY[^)]*O_DIRECTORY)x"
                   R"x([^)]*\) = ([0-9]+))x"));
  const std::string folder_fd = m[1];
  ASSERT_TRUE(next(R"x(rt_sigprocmask\(SIG_BLOCK, \[(.*)\])x"));
  for (const char* signal : {"HUP", "INT", "QUIT", "TERM"})
    EXPECT_NE(std::string(m[1]).find(signal), std::string::npos) << m[0];
  const std::size_t blocked_at = at + 1;
  ASSERT_TRUE(next(R"x(openat\()x" + folder_fd +
                   R"x(, "\.", O_WRONLY\|O_CLOEXEC\|O_TMPFILE, 0600\))x"
                   R"x( = ([0-9]+))x"));
  const std::string key_fd = m[1];
  ASSERT_TRUE(next(R"x(write\()x" + key_fd + R"x(, [^\n]*, 32\) = 32)x"));
  ASSERT_TRUE(next(R"x(fsync\()x" + key_fd + R"x(\) +=)x"));
  ASSERT_TRUE(next(R"x(openat\(AT_FDCWD, "p\.bin", O_WRONLY\|O_CREAT\|)x"
                   R"x(O_CLOEXEC, 0666\) = ([0-9]+))x"));
  const std::string proof_fd = m[1];
  none_between(blocked_at, R"x(p\.bin|rt_sigprocmask)x");
  ASSERT_TRUE(next(R"x(flock\()x" + proof_fd + R"x(, LOCK_EX\) += 0)x"));
  ASSERT_TRUE(next(R"x(ftruncate\()x" + proof_fd + R"x(, 0\) += 0)x"));
  ASSERT_TRUE(next(R"x(write\()x" + proof_fd + R"x(, [^\n]*, 64898\))x"));
  ASSERT_TRUE(next(R"x(fsync\()x" + proof_fd + R"x(\) +=)x"));
  const std::size_t proof_done = at + 1;
  ASSERT_TRUE(next(R"x(linkat\([^\n]*)x" + folder_fd +
                   R"x(, "(\.[^"/]+)", [^\n]*\) += 0)x"));
  const std::string temp = m[1];
  EXPECT_LE(temp.size(), std::string("p.bin.key").size());
  ASSERT_TRUE(next(R"x(renameat2?\()x" + folder_fd + ", \"" + temp +
                   "\", " + folder_fd + R"x(, "p\.bin\.key")x"));
  ASSERT_TRUE(next(R"x(fsync\()x" + folder_fd + R"x(\) +=)x"));
  ASSERT_TRUE(next(R"x(rt_sigprocmask\(SIG_SETMASK, \[\], )x"));
  none_between(proof_done, R"x(rt_sigprocmask|write\(1)x");
  ASSERT_TRUE(next(R"x(write\(1, "successfully wrote)x"));
}

}  // namespace
}  // namespace programs_test
