// SPDX-License-Identifier: MIT
// proofsmith end to end: the built program, its files, outputs and statuses.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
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

// The confirmation for a plain path (one that its debug form only quotes).
std::string confirmation_for(const std::string& path) {
  std::string quoted = "\"";
  quoted += path;
  quoted += '"';
  return confirmation(quoted);
}

unsigned current_umask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

bool is_empty_dir(const fs::path& dir) { return fs::is_empty(dir); }

const std::string kWaitNote =
    "proofsmith: waiting for another process's lock on the folder ";

// `r` without the line that a run which waited over a second for another
// run's lock on its folder writes: for runs started together in one folder.
Result without_wait_note(Result r) {
  const std::size_t at = r.err.find(kWaitNote);
  if (at != std::string::npos) {
    const std::size_t end = r.err.find('\n', at);
    r.err.erase(at, end == std::string::npos ? end : end + 1 - at);
  }
  return r;
}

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
    EXPECT_TRUE(fatal_stop(without_wait_note(children[i].wait()),
                           cases[i].message,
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
    EXPECT_TRUE(ended(without_wait_note(children[i].wait()), 0,
                      confirmation("\"" + names[i] + "\""), ""));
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

// The key is written through a temporary file with a short hidden name: a
// key name at the length limit (255) still works, one over it fails with
// code 36 as before, and no temporary file stays.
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
// before the secret is drawn; the folder is opened and locked before any
// signal is held; then SIGXFSZ is ignored and every other signal held; the key
// goes into a new 0600 file without a name and is flushed, then the proof into
// another one (0666 before the umask), written and flushed, all before
// anything in the folder has a new name and without PATH ever being opened;
// then the proof is linked under a hidden name and renamed over PATH, the
// folder flushed, and the same for the key; only then are the signals let
// through, before the confirmation.
TEST(ProofsmithKeyFile, KeyIsReadyBeforeTheProofAndNamedAfterIt) {
  const std::optional<std::string> strace = strace_path();
  if (!strace) GTEST_SKIP() << "no strace (scripts/setup installs it)";
  QUORV_SKIP_UNDER_EMULATOR("strace would see the emulator's own calls");
  TempDir dir, trace_dir;
  const std::string log = trace_dir.file("trace");
  Options in_dir;
  in_dir.cwd = dir.path().string();
  // LeakSanitizer cannot run under ptrace (in the sanitizer build).
  in_dir.env = {{"ASAN_OPTIONS", "detect_leaks=0"}};
  const Result r =
      run(*strace,
          {"-f", "-qq", "-o", log, "-e",
           // ftruncate64 where file offsets are 64 bits on a 32-bit target.
           "trace=prctl,getrandom,openat,write,fsync,fdatasync,flock,"
           "/^ftruncate(64)?$,linkat,rename,renameat,renameat2,rt_sigprocmask,"
           "rt_sigaction",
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
  const std::string folder = R"x(openat\(AT_FDCWD, "\.", O_RDONLY[^)]*)x"
                             R"x(O_DIRECTORY[^)]*\) = ([0-9]+))x";
  ASSERT_TRUE(next(R"x(prctl\(PR_SET_DUMPABLE, SUID_DUMP_DISABLE\) = 0)x"));
  ASSERT_TRUE(next(R"x(getrandom\([^\n]*, 32, 0\) = 32)x"));  // the secret
  ASSERT_TRUE(next(folder));
  const std::string lock_fd = m[1];
  ASSERT_TRUE(next(R"x(flock\()x" + lock_fd + R"x(, LOCK_EX[^)]*\) += 0)x"));
  none_between(0, R"x(rt_sigprocmask\(SIG_BLOCK)x");
  ASSERT_TRUE(next(R"x(rt_sigaction\(SIGXFSZ, \{sa_handler=SIG_IGN)x"));
  ASSERT_TRUE(next(R"x(rt_sigprocmask\(SIG_BLOCK, ~?\[(.*)\])x"));
  // Every signal but the ignored SIGXFSZ: strace writes a set as ~[the ones
  // left out] (that one and the C library's own real-time ones) or as the
  // list of its members.
  const std::string set = m[0], listed = m[1];
  const bool complement = set.find("~[") != std::string::npos;
  for (const char* signal : {"HUP", "INT", "QUIT", "TERM", "USR1", "ALRM"})
    EXPECT_EQ(listed.find(signal) == std::string::npos, complement) << set;
  const std::size_t blocked_at = at + 1;
  ASSERT_TRUE(next(folder));
  const std::string key_folder = m[1];
  // O_LARGEFILE shows where the C library adds it (32-bit targets).
  ASSERT_TRUE(
      next(R"x(openat\()x" + key_folder +
           R"x(, "\.", O_WRONLY\|(O_LARGEFILE\|)?O_CLOEXEC\|O_TMPFILE, 0600\))x"
           R"x( = ([0-9]+))x"));
  const std::string key_fd = m[2];
  ASSERT_TRUE(next(R"x(write\()x" + key_fd + R"x(, [^\n]*, 32\) = 32)x"));
  ASSERT_TRUE(next(R"x(fsync\()x" + key_fd + R"x(\) +=)x"));
  ASSERT_TRUE(next(folder));
  const std::string proof_folder = m[1];
  ASSERT_TRUE(
      next(R"x(openat\()x" + proof_folder +
           R"x(, "\.", O_WRONLY\|(O_LARGEFILE\|)?O_CLOEXEC\|O_TMPFILE, 0666\))x"
           R"x( = ([0-9]+))x"));
  const std::string proof_fd = m[2];
  ASSERT_TRUE(next(R"x(write\()x" + proof_fd + R"x(, [^\n]*, 64898\))x"));
  ASSERT_TRUE(next(R"x(fsync\()x" + proof_fd + R"x(\) +=)x"));
  none_between(blocked_at, R"x(p\.bin|rt_sigprocmask|linkat|rename)x");
  const std::size_t proof_done = at + 1;
  ASSERT_TRUE(next(R"x(linkat\([^\n]*)x" + proof_folder +
                   R"x(, "(\.[^"/]+)", [^\n]*\) += 0)x"));
  const std::string proof_temp = m[1];
  // Hidden, and long enough to be drawn free at once, even for a short name.
  EXPECT_GE(proof_temp.size(), 8u);
  EXPECT_LE(proof_temp.size(), 16u);
  ASSERT_TRUE(next(R"x(renameat2?\()x" + proof_folder + ", \"" + proof_temp +
                   "\", " + proof_folder + R"x(, "p\.bin")x"));
  ASSERT_TRUE(next(R"x(fsync\()x" + proof_folder + R"x(\) +=)x"));
  ASSERT_TRUE(next(R"x(linkat\([^\n]*)x" + key_folder +
                   R"x(, "(\.[^"/]+)", [^\n]*\) += 0)x"));
  const std::string temp = m[1];
  EXPECT_LE(temp.size(), std::string("p.bin.key").size());
  ASSERT_TRUE(next(R"x(renameat2?\()x" + key_folder + ", \"" + temp + "\", " +
                   key_folder + R"x(, "p\.bin\.key")x"));
  ASSERT_TRUE(next(R"x(fsync\()x" + key_folder + R"x(\) +=)x"));
  ASSERT_TRUE(next(R"x(rt_sigprocmask\(SIG_SETMASK, \[\], )x"));
  none_between(proof_done, R"x(rt_sigprocmask|write\(1)x");
  ASSERT_TRUE(next(R"x(write\(1, "successfully wrote)x"));
}
}  // namespace
}  // namespace programs_test

namespace programs_test {
namespace {

const std::string kOldProof(kProofSize, 'P');
const std::string kOldKey(32, 'K');

std::string os_error(int code, const char* kind, const char* text) {
  return "Error: Os { code: " + std::to_string(code) + ", kind: " + kind +
         ", message: \"" + text + "\" }\n";
}

// The file at `path` still holds `old` (told briefly: the old proof is
// 64898 bytes long).
testing::AssertionResult unchanged(const fs::path& path,
                                   const std::string& old) {
  if (!fs::exists(path))
    return testing::AssertionFailure() << path << " is gone";
  const std::string now = read_file(path.string());
  if (now == old) return testing::AssertionSuccess();
  return testing::AssertionFailure()
         << path << " changed: " << now.size() << " bytes, was " << old.size()
         << (now.size() == kProofSize ? " (a new proof?)" : "");
}

// The names in a folder.
std::set<std::string> entries_of(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir))
    names.insert(e.path().filename().string());
  return names;
}

// Every failure that can be met before the proof is written leaves the proof
// and the key exactly as they were (an absent proof stays absent) and no
// other file: no room for the key's file, no free inode, a read-only file
// system, no right to create a file, a folder that is missing or that may
// not be read (for its flush).
TEST(ProofsmithFailures, BeforeTheProofBothFilesStayAsTheyWere) {
  const bool root = ::geteuid() == 0;
  constexpr uid_t kNobody = 65534;
  TempDir top;
  ASSERT_EQ(::chmod(top.path().c_str(), 0755), 0);

  // A 68 KiB tmpfs holds the old pair and nothing more; one with three
  // inodes holds the folder and the old pair; a read-only one the old pair.
  SmallTmpfs full("size=68k,mode=0755"), no_inode("nr_inodes=3,mode=0755"),
      read_only("size=1m,mode=0755");
  std::vector<std::string> skipped;
  struct Case {
    std::string name;
    fs::path dir;
    std::string arg;
    bool old_proof;  // an old proof at P before the run
    bool as_nobody;
    std::string err;
  };
  std::vector<Case> cases;
  const auto add_pair = [&](const fs::path& dir, bool with_proof) {
    if (with_proof) write_file((dir / "p").string(), kOldProof);
    write_file((dir / "p.key").string(), kOldKey);
  };
  const std::string no_space =
      os_error(28, "StorageFull", "No space left on device");
  for (auto* fs_case : {&full, &no_inode, &read_only}) {
    if (!fs_case->mounted()) {
      skipped.push_back(fs_case->why());
      continue;
    }
    add_pair(fs_case->path(), true);
  }
  if (full.mounted())
    cases.push_back({"no room", full.path(), "p", true, false, no_space});
  if (no_inode.mounted())
    cases.push_back({"no inode", no_inode.path(), "p", true, false, no_space});
  if (read_only.mounted()) {
    ASSERT_TRUE(read_only.make_read_only());
    cases.push_back(
        {"read-only file system", read_only.path(), "p", true, false,
         os_error(30, "ReadOnlyFilesystem", "Read-only file system")});
  }
  // Folders of another user (nobody) for root, who may write anywhere.
  const auto folder = [&](const std::string& name, mode_t mode,
                          bool with_proof) {
    const fs::path dir = top.path() / name;
    fs::create_directory(dir);
    add_pair(dir, with_proof);
    if (root) {
      for (const char* entry : {"", "p", "p.key"}) {
        if (fs::exists(dir / entry)) {
          EXPECT_EQ(::lchown((dir / entry).c_str(), kNobody, kNobody), 0);
        }
      }
    }
    EXPECT_EQ(::chmod(dir.c_str(), mode), 0);
    return dir;
  };
  const std::string denied =
      os_error(13, "PermissionDenied", "Permission denied");
  cases.push_back({"no right to create", folder("closed", 0555, true), "p",
                   true, true, denied});
  cases.push_back({"no right to create, no proof yet",
                   folder("closed-empty", 0555, false), "p", false, true,
                   denied});
  cases.push_back({"folder not readable", folder("unreadable", 0300, true), "p",
                   true, true, denied});
  cases.push_back({"missing folder", top.path(), "missing/p", false, false,
                   os_error(2, "NotFound", "No such file or directory")});

  std::vector<Child> children;
  for (const Case& c : cases) {
    Options in_dir;
    in_dir.cwd = c.dir.string();
    if (c.as_nobody && root) in_dir.user = std::make_pair(kNobody, kNobody);
    children.push_back(start(kSmith, {c.arg}, in_dir));
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const Result r = children[i].wait();
    if (r.exited && r.code == 127) {
      skipped.push_back(c.name + ": program not executable by nobody");
      continue;
    }
    EXPECT_TRUE(ended(r, 1, "", c.err));
    std::error_code ignored;  // (the read-only file system refuses)
    fs::permissions(c.dir, fs::perms::owner_all, fs::perm_options::add,
                    ignored);
    if (c.arg == "missing/p") {
      EXPECT_FALSE(fs::exists(c.dir / "missing"));
      continue;
    }
    std::set<std::string> expected = {"p.key"};
    if (c.old_proof) expected.insert("p");
    EXPECT_EQ(entries_of(c.dir), expected);
    EXPECT_TRUE(unchanged(c.dir / "p.key", kOldKey));
    if (c.old_proof) {
      EXPECT_TRUE(unchanged(c.dir / "p", kOldProof));
    }
  }
  for (const std::string& why : skipped)
    std::cerr << "not run: " << why << "\n";
}

// The proof path may be a FIFO, a device or a terminal: written as it is
// (never locked or truncated), and the key still named beside it.
TEST(ProofsmithFailures, ProofPathMayBeAFifoADeviceOrATerminal) {
  TempDir dir;
  const auto at = [&](const std::string& name) { return dir.file(name); };
  ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
  std::vector<std::string> names = {"fifo"};
  if (::mknod(at("null").c_str(), S_IFCHR | 0600, ::makedev(1, 3)) == 0)
    names.push_back("null");
  // A terminal in raw mode, so that the bytes pass unchanged.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string slave = ::ptsname(master);
  {
    const int s = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(s, 0);
    struct termios raw {};
    ASSERT_EQ(::tcgetattr(s, &raw), 0);
    ::cfmakeraw(&raw);
    ASSERT_EQ(::tcsetattr(s, TCSANOW, &raw), 0);
    // Kept open, so that the terminal keeps its mode between runs.
    ASSERT_EQ(::symlink(slave.c_str(), at("tty").c_str()), 0);
    names.push_back("tty");
    std::string from_fifo, from_tty;
    std::thread fifo_reader([&] {
      const int fd = ::open(at("fifo").c_str(), O_RDONLY | O_CLOEXEC);
      char chunk[8192];
      for (ssize_t n; fd >= 0 && (n = ::read(fd, chunk, sizeof chunk)) > 0;)
        from_fifo.append(chunk, static_cast<std::size_t>(n));
      if (fd >= 0) ::close(fd);
    });
    std::thread tty_reader([&] {
      char chunk[8192];
      while (from_tty.size() < kProofSize) {
        const ssize_t n = ::read(master, chunk, sizeof chunk);
        if (n <= 0) break;
        from_tty.append(chunk, static_cast<std::size_t>(n));
      }
    });
    Options in_dir;
    in_dir.cwd = dir.path().string();
    in_dir.timeout_seconds = 120;
    std::vector<Child> children;
    for (const std::string& name : names)
      children.push_back(start(kSmith, {name}, in_dir));
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < names.size(); ++i) {
      SCOPED_TRACE(names[i]);
      EXPECT_TRUE(ended(without_wait_note(children[i].wait()), 0,
                        confirmation("\"" + names[i] + "\""), ""));
      keys.push_back(read_file(at(names[i] + ".key")));
      EXPECT_EQ(keys.back().size(), 32u);
      EXPECT_EQ(mode_of(at(names[i] + ".key")), 0600u);
    }
    fifo_reader.join();
    if (from_tty.size() < kProofSize) ::close(master);  // unblocks the reader
    tty_reader.join();
    ::close(s);
    const auto check = [&](const std::string& proof, const std::string& key) {
      const std::string copy = dir.file("copy");
      write_file(copy, proof);
      EXPECT_TRUE(ended(run(kCheck, {copy}), 0, expected_keys_line(key), ""));
    };
    check(from_fifo, keys[0]);
    check(from_tty.substr(0, kProofSize), keys.back());
  }
  ::close(master);
}

// A run held inside the window (at the key's flush, or at the proof's, by the
// preloaded pause) and sent SIGINT, SIGTERM, SIGHUP, SIGQUIT, or any other
// signal that ends a process (SIGUSR1, SIGALRM), goes on to name both files
// and only then ends by that signal: a matching pair and no other file. The
// same where the file system cannot make a file without a name (the key's file
// has a hidden name from the start). A SIGKILL, which cannot be held, leaves
// the old key and no file with the new secret, where the key's file has no
// name.
TEST(ProofsmithInterrupts, NoFileWithTheSecretIsLeftBehind) {
  struct Case {
    int signal;
    int at_fsync;  // 1: the key's flush; 2: the proof's
    bool refuse_tmpfile;
  };
  std::vector<Case> cases;
  // Refusing O_TMPFILE takes a seccomp filter, which an emulator refuses.
  const bool emulated = !test_support::emulator().empty();
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM})
    for (int at_fsync : {1, 2})
      for (bool refuse : {false, true})
        if (!(refuse && emulated)) cases.push_back({signal, at_fsync, refuse});
  for (int at_fsync : {1, 2}) cases.push_back({SIGKILL, at_fsync, false});

  struct Running {
    TempDir dir;
    std::unique_ptr<FsyncPause> pause;
    std::optional<Child> child;
  };
  std::vector<std::unique_ptr<Running>> runs;
  for (const Case& c : cases) {
    auto r = std::make_unique<Running>();
    write_file(r->dir.file("p"), kOldProof);
    write_file(r->dir.file("p.key"), kOldKey);
    r->pause = std::make_unique<FsyncPause>(c.at_fsync);
    Options options;
    options.cwd = r->dir.path().string();
    options.refuse_tmpfile = c.refuse_tmpfile;
    r->pause->add_to(options);
    r->child.emplace(start(kSmith, {"p"}, options));
    runs.push_back(std::move(r));
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    Running& r = *runs[i];
    SCOPED_TRACE(std::string(strsignal(c.signal)) + " at fsync " +
                 std::to_string(c.at_fsync) +
                 (c.refuse_tmpfile ? ", no O_TMPFILE" : ""));
    ASSERT_TRUE(r.pause->wait_until_paused(*r.child));
    ASSERT_EQ(::kill(r.child->pid(), c.signal), 0);
    r.pause->release();
    const Result result = r.child->wait();
    EXPECT_TRUE(!result.exited && result.code == c.signal)
        << result.exited << " " << result.code << ": " << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(entries_of(r.dir.path()), (std::set<std::string>{"p", "p.key"}));
    const std::string key = read_file(r.dir.file("p.key"));
    if (c.signal == SIGKILL) {
      // Killed before anything was named: both as they were.
      EXPECT_TRUE(unchanged(r.dir.path() / "p.key", kOldKey));
      EXPECT_TRUE(unchanged(r.dir.path() / "p", kOldProof));
      continue;
    }
    ASSERT_EQ(key.size(), 32u);
    EXPECT_EQ(mode_of(r.dir.file("p.key")), 0600u);
    EXPECT_TRUE(
        ended(run(kCheck, {r.dir.file("p")}), 0, expected_keys_line(key), ""));
  }
  QUORV_SKIP_UNDER_EMULATOR(
      "the cases without O_TMPFILE need a seccomp filter; the others ran");
}

// Two runs on one path at once, the first held after writing its proof (at
// its proof's flush): the second waits for the first's lock, and the pair
// left at the end is one run's proof with the same run's key.
TEST(ProofsmithConcurrency, TwoRunsOnOnePathEndWithAMatchingPair) {
  TempDir dir;
  FsyncPause pause(2);
  Options first;
  first.cwd = dir.path().string();
  pause.add_to(first);
  Child held = start(kSmith, {"p"}, first);
  ASSERT_TRUE(pause.wait_until_paused(held));
  Options second;
  second.cwd = dir.path().string();
  Child waiting = start(kSmith, {"p"}, second);
  // Until the second run waits for the lock (a blocked flock shows in
  // /proc/locks as "->"), or ends without waiting, within a minute.
  bool blocked = false;
  std::string waiting_pid = " ";
  waiting_pid += std::to_string(waiting.pid());
  waiting_pid += " ";
  for (int i = 0; i < 12000 && !blocked; ++i) {
    std::istringstream locks(read_file("/proc/locks"));
    for (std::string line; std::getline(locks, line);)
      blocked |= line.find("-> FLOCK") != std::string::npos &&
                 line.find(waiting_pid) != std::string::npos;
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(waiting.pid()), &info,
                 WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid != 0)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(blocked) << "the second run did not wait for the first";
  pause.release();
  EXPECT_TRUE(ended(held.wait(), 0, confirmation("\"p\""), ""));
  EXPECT_TRUE(ended(waiting.wait(), 0, confirmation("\"p\""), ""));
  EXPECT_EQ(entries_of(dir.path()), (std::set<std::string>{"p", "p.key"}));
  expect_accepted_with_key(dir.file("p"), dir.file("p.key"));
}

// A file-size limit below the proof's size (ulimit -f 16) is an ordinary
// write failure: the error report with code 27, both files as they were and
// no other file (not the end by SIGXFSZ, with the old proof cut short).
TEST(ProofsmithFailures, FileSizeLimitIsAnOrdinaryWriteError) {
  TempDir dir;
  write_file(dir.file("p"), kOldProof);
  write_file(dir.file("p.key"), kOldKey);
  Options limited;
  limited.cwd = dir.path().string();
  limited.file_size_limit = 16 * 1024;
  EXPECT_TRUE(ended(run(kSmith, {"p"}, limited), 1, "",
                    os_error(27, "FileTooLarge", "File too large")));
  EXPECT_TRUE(unchanged(dir.path() / "p", kOldProof));
  EXPECT_TRUE(unchanged(dir.path() / "p.key", kOldKey));
  EXPECT_EQ(entries_of(dir.path()), (std::set<std::string>{"p", "p.key"}));
}

// A prepared file that cannot be removed after a failure (the folder turned
// read-only; here every unlink fails with EROFS, on a file system without
// O_TMPFILE, and the key's naming fails over a directory) is named on stderr
// with what it holds, before the error report, and is there with mode 0600.
TEST(ProofsmithFailures, APreparedFileLeftBehindIsNamed) {
  QUORV_SKIP_UNDER_EMULATOR("seccomp filters are refused");
  TempDir dir;
  fs::create_directory(dir.path() / "p.key");
  Options options;
  options.cwd = dir.path().string();
  options.refuse_tmpfile = true;
  options.refuse_unlink = true;
  const Result r = run(kSmith, {"p"}, options);
  EXPECT_TRUE(r.exited && r.code == 1) << r.code << ": " << r.err;
  EXPECT_EQ(r.out, "");
  const std::regex report(
      R"x(proofsmith: could not remove "\./(\.[a-z0-9]+)", which holds the )x"
      R"x(new secret key: Os \{ code: 30, kind: ReadOnlyFilesystem, message: )x"
      R"x("Read-only file system" \}\n)x" +
      std::regex_replace(os_error(21, "IsADirectory", "Is a directory"),
                         std::regex(R"x([{}()\[\].*+?^$|\\])x"), R"x(\$&)x"));
  std::smatch m;
  ASSERT_TRUE(std::regex_match(r.err, m, report)) << r.err;
  const std::string left = m[1];
  EXPECT_EQ(entries_of(dir.path()),
            (std::set<std::string>{"p", "p.key", left}));
  EXPECT_EQ(mode_of(dir.file(left)), 0600u);
  EXPECT_EQ(read_file(dir.file(left)).size(), 32u);
}

// A link at the proof path is not written through, and another name of the
// old proof keeps it: a link of the caller's own to a file (the file stays,
// the link is replaced), a link to nowhere, a second hard link of an earlier
// proof (which stays with its key), and, for root, another user's link to a
// file of root's in a world-writable folder, with and without the sticky bit.
TEST(ProofsmithLinks, NothingIsWrittenThroughALinkAtThePath) {
  TempDir dir;
  const auto at = [&](const std::string& name) { return dir.file(name); };
  write_file(at("victim"), "mine");
  ASSERT_EQ(::chmod(at("victim").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("victim", at("own").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", at("dangling").c_str()), 0);
  Options in_dir;
  in_dir.cwd = dir.path().string();
  for (const char* name : {"own", "dangling", "first"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(
        ended(run(kSmith, {name}, in_dir), 0, confirmation_for(name), ""));
    struct stat status {};
    ASSERT_EQ(::lstat(at(name).c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    expect_accepted_with_key(at(name), at(std::string(name) + ".key"));
  }
  EXPECT_EQ(read_file(at("victim")), "mine");
  EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));
  // first and second share the file; a run on second gives second a new
  // one, and first keeps the proof that first.key belongs to.
  const std::string first_proof = read_file(at("first"));
  ASSERT_EQ(::link(at("first").c_str(), at("second").c_str()), 0);
  EXPECT_TRUE(ended(run(kSmith, {"second"}, in_dir), 0,
                    confirmation("\"second\""), ""));
  EXPECT_EQ(read_file(at("first")), first_proof);
  expect_accepted_with_key(at("first"), at("first.key"));
  expect_accepted_with_key(at("second"), at("second.key"));
  EXPECT_NE(read_file(at("second")), first_proof);

  if (::geteuid() != 0) return;  // the rest needs a second user
  constexpr uid_t kNobody = 65534;
  for (mode_t mode : {mode_t{0777}, mode_t{01777}}) {
    SCOPED_TRACE(mode == 0777 ? "0777 folder" : "1777 folder");
    TempDir shared;
    ASSERT_EQ(::chmod(shared.path().c_str(), mode), 0);
    write_file(shared.file("root-file"), "root's own");
    ASSERT_EQ(::chmod(shared.file("root-file").c_str(), 0600), 0);
    ASSERT_EQ(::symlink(shared.file("root-file").c_str(),
                        shared.file("planted").c_str()),
              0);
    ASSERT_EQ(::lchown(shared.file("planted").c_str(), kNobody, kNobody), 0);
    const Result r = run(kSmith, {shared.file("planted")});
    EXPECT_TRUE(ended(r, 0, confirmation_for(shared.file("planted")), ""));
    EXPECT_EQ(read_file(shared.file("root-file")), "root's own");
    struct stat status {};
    ASSERT_EQ(::lstat(shared.file("planted").c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    expect_accepted_with_key(shared.file("planted"),
                             shared.file("planted.key"));
  }
}

// Another user who can read the folder holds a shared lock on it (and on the
// proof file): the run waits for it, says so on stderr after a second, and a
// Ctrl-C (SIGINT) during the wait ends it at once by that signal, with both
// files as they were and no other file.
TEST(ProofsmithLock, AnotherProcesssLockIsWaitedForVisiblyAndInterruptibly) {
  TempDir dir;
  write_file(dir.file("p"), kOldProof);
  write_file(dir.file("p.key"), kOldKey);
  std::vector<int> held;
  for (const std::string& name : {dir.path().string(), dir.file("p")}) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_SH), 0);
    held.push_back(fd);
  }
  Options options;
  options.cwd = dir.path().string();
  options.timeout_seconds = 30;
  Child child = start(kSmith, {"p"}, options);
  // Until the run waits for a lock (a blocked flock shows in /proc/locks as
  // "->"), and a little over a second more.
  std::string pid = " ";
  pid += std::to_string(child.pid());
  pid += " ";
  bool blocked = false;
  for (int i = 0; i < 4000 && !blocked; ++i) {
    std::istringstream locks(read_file("/proc/locks"));
    for (std::string line; std::getline(locks, line);)
      blocked |= line.find("-> FLOCK") != std::string::npos &&
                 line.find(pid) != std::string::npos;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(blocked) << "the run did not wait for the lock";
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_EQ(::kill(child.pid(), SIGINT), 0);
  const Result r = child.wait();
  for (int fd : held) ::close(fd);
  EXPECT_FALSE(r.timed_out) << "SIGINT did not end the waiting run";
  EXPECT_TRUE(!r.exited && r.code == SIGINT) << r.exited << " " << r.code;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, kWaitNote + "\".\"\n");
  EXPECT_TRUE(unchanged(dir.path() / "p", kOldProof));
  EXPECT_TRUE(unchanged(dir.path() / "p.key", kOldKey));
  EXPECT_EQ(entries_of(dir.path()), (std::set<std::string>{"p", "p.key"}));
}

}  // namespace
}  // namespace programs_test
