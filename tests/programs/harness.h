// SPDX-License-Identifier: MIT
// End-to-end support: runs the built programs as child processes and checks
// what they leave behind (standard output, standard error, exit status,
// files). Independent of the library: the expected keys are computed with
// libsodium and libsecp256k1 directly.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/emulator.h"

namespace programs_test {

// A fresh directory under $TMPDIR (or /tmp), removed with its content when the
// value dies.
class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const {
    return (path_ / name).string();
  }

 private:
  std::filesystem::path path_;
};

// How the child's standard streams and surroundings are set up. By default
// standard input is /dev/null and standard output and error are captured.
struct Options {
  // Becomes the child's standard output instead of the capture (the parent
  // keeps and closes its own copy).
  std::optional<int> stdout_fd;
  // Descriptors (0, 1, 2) closed in the child before the program starts.
  std::vector<int> closed_fds;
  std::optional<std::string> cwd;
  // RLIMIT_DATA of the child (private writable memory, heap included).
  std::optional<std::uint64_t> data_limit;
  // Starts the child in a new session, without a controlling terminal.
  bool new_session = false;
  // Run as this user and group instead (needs root).
  std::optional<std::pair<uid_t, gid_t>> user;
  // Added to (or replacing entries of) the inherited environment.
  std::vector<std::pair<std::string, std::string>> env;
  // The kernel refuses files without a name (open with O_TMPFILE fails with
  // EOPNOTSUPP, as on a file system that cannot make one), by a seccomp
  // filter set up in the child.
  bool refuse_tmpfile = false;
  // Every unlinkat fails with EROFS (a file system made read-only under the
  // run), by a seccomp filter set up in the child.
  bool refuse_unlink = false;
  // RLIMIT_FSIZE of the child (`ulimit -f`), in bytes.
  std::optional<std::uint64_t> file_size_limit;
  // A run that takes longer is killed and reported as a failure.
  int timeout_seconds = 300;
};

struct Result {
  std::string out;
  std::string err;
  bool exited = false;  // ended by exit(); else by a signal
  int code = -1;        // the exit status, or the signal number
  long max_rss_kib = 0;
  bool timed_out = false;
};

// A started program; wait() collects it.
class Child {
 public:
  Child(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();
  Result wait();
  // The process id, while the child has not been waited for.
  pid_t pid() const { return pid_; }

 private:
  friend Child start(const std::string&, const std::vector<std::string>&,
                     const Options&);
  Child() = default;
  pid_t pid_ = -1;
  int timeout_seconds_ = 0;
  std::unique_ptr<TempDir> capture_;
};

// A tmpfs mounted (as root) on a fresh folder, with tmpfs options such as
// "size=68k,nr_inodes=3", in a mount namespace of this test process's own
// (so that nothing outlives the process); unmounted when the value dies.
// mounted() is false where mounting is not allowed; why() says why.
class SmallTmpfs {
 public:
  explicit SmallTmpfs(const std::string& options);
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;
  ~SmallTmpfs();
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  std::string file(const std::string& name) const { return dir_.file(name); }
  const std::filesystem::path& path() const { return dir_.path(); }
  // Makes the mount read-only (false if the remount fails).
  bool make_read_only();

 private:
  TempDir dir_;
  bool mounted_ = false;
  std::string why_;
};

// Holds a program still at its Nth fsync call, through the preloaded
// support/pause_at_fsync.cpp: options() adds what the child needs;
// wait_until_paused() returns once the child is held there (false if it
// ended first or after `seconds`); release() lets it go on.
class FsyncPause {
 public:
  explicit FsyncPause(int nth_fsync) : nth_(nth_fsync) {}
  void add_to(Options& options) const;
  bool wait_until_paused(const Child& child, int seconds = 120) const;
  void release() const;

 private:
  int nth_;
  TempDir dir_;
};

// The path of a built program, e.g. program_path("proofcheck").
std::string program_path(const std::string& name);

// Starts `program` (a path) with argument 0 set to its base name and then
// `args` (arbitrary bytes; no UTF-8 needed).
Child start(const std::string& program, const std::vector<std::string>& args,
            const Options& options = {});
Result run(const std::string& program, const std::vector<std::string>& args,
           const Options& options = {});

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
// The permission bits of a file.
unsigned mode_of(const std::string& path);

// A run that ended in the fatal stop: exit 101, nothing on stdout, and on
// stderr exactly the report line (message and a location matching
// `location_regex`) followed by the backtrace hint line.
testing::AssertionResult fatal_stop(const Result& r, const std::string& message,
                                    const std::string& location_regex);
// The same with the message given as a regular expression as well.
testing::AssertionResult fatal_stop_matching(const Result& r,
                                             const std::string& message_regex,
                                             const std::string& location_regex);
// A run that exited with `code` and exactly these outputs.
testing::AssertionResult ended(const Result& r, int code,
                               const std::string& out, const std::string& err);

// strace (scripts/setup installs it), for the tests that watch or fail
// system calls: its path, or nullopt where it is missing.
std::optional<std::string> strace_path();
// True if a run under strace ended because strace could not trace (ptrace
// refused in this sandbox): such a run says nothing about the program.
bool strace_refused(const Result& r);

// The checker's result line for the 32-byte little-endian secret `key`,
// computed independently: x·B with libsodium, x·G with libsecp256k1.
std::string expected_keys_line(const std::string& key);

// The bytes of `proof` with bit 0 of byte `offset` flipped.
std::string flip_bit(std::string proof, std::size_t offset);

// Offsets in the file of a 252-bit proof.
inline constexpr std::size_t kProofSize = 64898;
inline constexpr std::size_t kSecpCountOffset = 8066;
inline constexpr std::size_t kRingCountOffset = 16384;
inline constexpr std::size_t kRingsOffset = 16386;
inline constexpr std::size_t kRingSize = 192;
inline constexpr std::size_t kPok0Offset = 64770;
inline constexpr std::size_t kPok1Offset = 64834;

// One proof written by proofsmith, shared by every suite built on this
// fixture: generation is the expensive step, so it runs once per binary.
class GeneratedProofTest : public testing::Test {
 protected:
  struct Generated {
    TempDir dir;
    std::string proof_path;
    std::string key_path;
    Result run;
    std::string proof;  // empty if proofsmith failed
    std::string key;
  };

  static void SetUpTestSuite();
  static const Generated& generated() { return *generated_; }
  void SetUp() override;

 private:
  static std::unique_ptr<Generated> generated_;
};

}  // namespace programs_test
