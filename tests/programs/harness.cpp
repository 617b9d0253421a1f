// SPDX-License-Identifier: MIT
#include "programs/harness.h"

#include <fcntl.h>
#include <grp.h>
#include <secp256k1.h>
#include <signal.h>
#include <sodium.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/seccomp.h"
#include "support/vectors.h"

// Runs programs as child processes and judges how they ended. start() prepares arguments,
// environment and capture files in the parent, then forks; the child applies the requested limits
// and calls execve. Child::wait() polls until the process ends or its time is up and reads both
// streams back from the capture directory that the Child owns. The Result goes to predicates such
// as fatal_stop and ended, which describe it in full on failure. Beside these stand temporary
// directories, tmpfs mounts, a pause at an fsync, and a fixture that shares one generated proof
// among its tests.
extern char** environ;

namespace programs_test {

namespace fs = std::filesystem;

namespace {

// The test binary ignores SIGPIPE, so that a test that writes to a pipe whose
// reader is gone sees EPIPE instead of ending; children get the default back.
const bool sigpipe_ignored = [] {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  return ::sigaction(SIGPIPE, &ignore, nullptr) == 0;
}();

}  // namespace

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp replaces the X's in this string itself, so afterwards
  // it holds the real name.
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
      "/quorv-programs-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed: " +
                             std::string(std::strerror(errno)));
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  // The overloads with an error code are used throughout, so that a failed cleanup does not throw
  // out of the destructor.
  std::error_code ignored;
  // Tests may leave read-only files and directories behind.
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // The iterator yields a directory before it enters it, so the rights added here are in place
    // when the next increment opens it.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add,
                    ignored);
  }
  fs::remove_all(path_, ignored);
}

// A refused mount does not throw: mounted_ becomes true only after the mount has succeeded, and
// every earlier return leaves the reason in why_.
SmallTmpfs::SmallTmpfs(const std::string& options) {
  if (::geteuid() != 0) {
    why_ = "mounting needs root";
    return;
  }
  // Once per process: a mount namespace of its own, whose mounts do not
  // reach the rest of the system and vanish with the process.
  static const std::string unshared = [] {
    if (::unshare(CLONE_NEWNS) != 0)
      return std::string("unshare: ") + std::strerror(errno);
    // A new namespace can still share mount events with the one it was copied from. Without this
    // step the tmpfs could show up outside.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return std::string("making / private: ") + std::strerror(errno);
    return std::string();
  }();
  // The static string keeps the result of the first attempt, so later objects report the same
  // reason without trying again.
  if (!unshared.empty()) {
    why_ = unshared;
    return;
  }
  if (::mount("tmpfs", dir_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
              options.c_str()) != 0) {
    why_ = std::string("mount: ") + std::strerror(errno);
    return;
  }
  mounted_ = true;
}

SmallTmpfs::~SmallTmpfs() {
  // Runs before dir_ is destroyed, so the directory is no longer a mount point when it is removed.
  // The detach works even while files in it are open.
  if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
}

bool SmallTmpfs::make_read_only() {
  // A remount replaces the mount's flags, so MS_NOSUID and MS_NODEV are named again to keep them.
  return mounted_ &&
         ::mount(nullptr, dir_.path().c_str(), nullptr,
                 MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0;
}

void FsyncPause::add_to(Options& options) const {
  options.env.emplace_back("LD_PRELOAD",
                           program_path("libquorv_test_pause_at_fsync.so"));
  options.env.emplace_back("QUORV_TEST_PAUSE_AT_FSYNC", std::to_string(nth_));
  options.env.emplace_back("QUORV_TEST_PAUSE_DIR", dir_.path().string());
  // AddressSanitizer's runtime would refuse to come after the preload.
  options.env.emplace_back("ASAN_OPTIONS",
                           "verify_asan_link_order=0:detect_leaks=0");
}

// Returns true once the file "paused" appears, and false when the child has ended or the time is
// up. After true, release() creates "go" in the same directory.
bool FsyncPause::wait_until_paused(const Child& child, int seconds) const {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (fs::exists(dir_.path() / "paused")) return true;
    // Ended (a zombie, left for wait()) or gone: it will not pause now.
    siginfo_t info{};
    // WNOWAIT leaves the ended child to be collected by Child::wait(). With WNOHANG a running
    // child also gives 0, but si_pid then stays 0, which tells the two apart.
    if (::waitid(P_PID, static_cast<id_t>(child.pid()), &info,
                 WEXITED | WNOHANG | WNOWAIT) != 0 ||
        info.si_pid != 0)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

void FsyncPause::release() const { write_file(dir_.file("go"), ""); }

std::string program_path(const std::string& name) {
  return std::string(QUORV_BIN_DIR) + "/" + name;
}

// The moved-from object gets -1, so its destructor does not kill the process that now belongs to
// the new one.
Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      timeout_seconds_(other.timeout_seconds_),
      capture_(std::move(other.capture_)) {}

Child::~Child() {
  // Ends and collects a child that was not waited for, before its capture directory goes. The
  // guard matters: kill with -1 would signal every process it may reach.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

// Call it once per started child: it gives up pid_, and wait4 with -1 would mean any child.
Result Child::wait() {
  Result result;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds_);
  int status = 0;
  struct rusage usage {};
  for (;;) {
    // wait4 also returns the resource usage of this one child, from which the peak memory is
    // taken.
    pid_t done = ::wait4(pid_, &status, WNOHANG, &usage);
    if (done == pid_) break;
    if (done < 0 && errno != EINTR) throw std::runtime_error("wait4 failed");
    // Looked at only after wait4 found the child still running, so one that has already ended is
    // not reported as late.
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::wait4(pid_, &status, 0, &usage);
      // Needed as a mark of its own, since the status only shows a kill by signal 9.
      result.timed_out = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  pid_ = -1;
  // An exit with status 3 gives exited true and code 3; an abort gives exited false and code
  // SIGABRT.
  result.exited = WIFEXITED(status);
  result.code = result.exited ? WEXITSTATUS(status) : WTERMSIG(status);
  result.max_rss_kib = usage.ru_maxrss;
  result.out = read_file(capture_->file("stdout"));
  result.err = read_file(capture_->file("stderr"));
  // qemu-user reports a signal that ends the target on its standard error
  // after the program's own words; the tests compare those words.
  if (!test_support::emulator().empty() && !result.exited) {
    static const std::regex kEmulatorReport(
        "(^|\n)(qemu: uncaught target signal [0-9]+ \\([^)\n]*\\)[^\n]*\n)$");
    std::smatch m;
    // Cuts from the second group, so the line break before the report stays: "abc", a break and
    // the report become "abc" and the break.
    if (std::regex_search(result.err, m, kEmulatorReport))
      result.err.erase(static_cast<std::size_t>(m.position(2)));
  }
  return result;
}

Child start(const std::string& program, const std::vector<std::string>& args,
            const Options& options) {
  Child child;
  child.timeout_seconds_ = options.timeout_seconds;
  child.capture_ = std::make_unique<TempDir>();
  const std::string out_path = child.capture_->file("stdout");
  const std::string err_path = child.capture_->file("stderr");

  // Everything the child needs is built before fork: after it only
  // async-signal-safe calls are allowed.
  std::vector<std::string> argv_storage;
  // The program sees only its file name as argv[0], while execve gets the full path.
  argv_storage.push_back(fs::path(program).filename().string());
  argv_storage.insert(argv_storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_storage) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_storage;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('='));
    // Inherited entries that the options set are dropped, so that each of those names does not
    // also appear with its old value.
    const bool replaced =
        std::any_of(options.env.begin(), options.env.end(),
                    [&](const auto& kv) { return kv.first == name; });
    if (!replaced) env_storage.push_back(entry);
  }
  for (const auto& [name, value] : options.env) {
    env_storage.push_back(name + "=" + value);
  }
  std::vector<char*> envp;
  for (auto& e : env_storage) envp.push_back(e.data());
  envp.push_back(nullptr);

  // Standard input is empty for the child. The close-on-exec flag drops these descriptors at
  // execve, leaving only the copies made by dup2.
  const int in_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int out_fd =
      ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int err_fd =
      ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (in_fd < 0 || out_fd < 0 || err_fd < 0) {
    throw std::runtime_error("cannot open capture files");
  }
  // With a descriptor from the caller the capture file stays empty, so Result::out is then an
  // empty string.
  const int stdout_source = options.stdout_fd.value_or(out_fd);
  const char* cwd = options.cwd ? options.cwd->c_str() : nullptr;
  const auto user = options.user;
  const bool new_session = options.new_session;
  const std::optional<rlim_t> data_limit = options.data_limit;
  const bool refuse_tmpfile = options.refuse_tmpfile;
  const bool refuse_unlink = options.refuse_unlink;
  const std::optional<rlim_t> file_size_limit = options.file_size_limit;

  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  // A failed setup step ends the child with 126 and a failed execve with 127, so both show up as
  // exit codes. _exit skips the parent's exit handlers and buffered output, which fork has copied.
  if (pid == 0) {
    // An ignored signal stays ignored across exec: give the program the
    // default, so that its own handling is what the tests see.
    ::signal(SIGPIPE, SIG_DFL);
    // dup2 clears FD_CLOEXEC on the new descriptor.
    if (::dup2(in_fd, 0) < 0 || ::dup2(stdout_source, 1) < 0 ||
        ::dup2(err_fd, 2) < 0) {
      ::_exit(126);
    }
    // Comes after the dup2 calls, so a test can also close descriptors 0, 1 and 2.
    for (int fd : options.closed_fds) ::close(fd);
    if (new_session && ::setsid() < 0) ::_exit(126);
    if (data_limit) {
      // Soft and hard limit are equal, so an unprivileged program cannot raise its limit again.
      const struct rlimit limit = {*data_limit, *data_limit};
      if (::setrlimit(RLIMIT_DATA, &limit) != 0) ::_exit(126);
    }
    if (file_size_limit) {
      const struct rlimit limit = {*file_size_limit, *file_size_limit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
    }
    // Entered before the user changes, so with the rights of the test itself. A relative program
    // path would be looked up from here.
    if (cwd != nullptr && ::chdir(cwd) != 0) ::_exit(126);
    if (refuse_unlink &&
        !test_support::refuse_syscall(SYS_unlinkat, 0, 0, 0, EROFS)) {
      ::_exit(126);
    }
    // __O_TMPFILE is the bit alone; O_TMPFILE also contains O_DIRECTORY, which ordinary directory
    // opens set too.
    if (refuse_tmpfile &&
        !test_support::refuse_syscall(SYS_openat, 2, __O_TMPFILE, __O_TMPFILE,
                                      EOPNOTSUPP)) {
      ::_exit(126);
    }
    // Groups go first, then the group id, then the user id: after setuid to an ordinary user the
    // other two would be refused. The steps above still run with the original rights.
    if (user && (::setgroups(0, nullptr) != 0 || ::setgid(user->second) != 0 ||
                 ::setuid(user->first) != 0)) {
      ::_exit(126);
    }
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(in_fd);
  ::close(out_fd);
  ::close(err_fd);
  child.pid_ = pid;
  return child;
}

Result run(const std::string& program, const std::vector<std::string>& args,
           const Options& options) {
  return start(program, args, options).wait();
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  // An empty file makes this insertion set the stream's fail bit, but str() still returns the
  // empty string wanted.
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path);
}

unsigned mode_of(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    throw std::runtime_error("cannot stat " + path);
  }
  // Keeps the permission bits with setuid, setgid and sticky and drops the file type: 0100600
  // becomes 0600.
  return status.st_mode & 07777;
}

namespace {

std::string describe(const Result& r) {
  std::ostringstream s;
  s << (r.timed_out ? "timed out, " : "")
    << (r.exited ? "exit status " : "signal ") << r.code << "\nstdout: \""
    << r.out << "\"\nstderr: \"" << r.err << "\"";
  return s.str();
}

}  // namespace

namespace {

// The report line is checked by `first_line_ok`; the rest is common.
template <class Check>
testing::AssertionResult fatal_stop_with(const Result& r, Check first_line_ok,
                                         const std::string& expected) {
  // Without a line break the whole text is the first line and the rest is empty, which fails the
  // check for the backtrace note. A third line fails too, as the pattern cannot cross a break.
  const std::size_t first_break = r.err.find('\n');
  const std::string first_line = r.err.substr(0, first_break);
  const std::string rest =
      first_break == std::string::npos ? "" : r.err.substr(first_break + 1);
  if (r.timed_out || !r.exited || r.code != 101 || !r.out.empty() ||
      !first_line_ok(first_line) ||
      // The second and last line tells how to get a backtrace.
      !std::regex_match(rest, std::regex("note: [^\n]*backtrace[^\n]*\n"))) {
    return testing::AssertionFailure() << "expected the fatal stop \""
                                       << expected << "\", got " << describe(r);
  }
  return testing::AssertionSuccess();
}

const char kReportHead[] = "thread 'main' panicked at '";

}  // namespace

// The message is compared literally, so brackets and backquotes in it need no escaping; only the
// location is a pattern.
testing::AssertionResult fatal_stop(const Result& r, const std::string& message,
                                    const std::string& location_regex) {
  const std::string head = kReportHead + message + "', ";
  return fatal_stop_with(
      r,
      [&](const std::string& line) {
        // The comparison must come first: it proves the line at least as long as head, without
        // which substr could throw.
        return line.compare(0, head.size(), head) == 0 &&
               std::regex_match(line.substr(head.size()),
                                std::regex(location_regex));
      },
      head + "<" + location_regex + ">");
}

testing::AssertionResult fatal_stop_matching(
    const Result& r, const std::string& message_regex,
    const std::string& location_regex) {
  // Here the message is a pattern as well, so characters special to a regex must be escaped by the
  // caller.
  const std::string pattern =
      "thread 'main' panicked at '" + message_regex + "', " + location_regex;
  return fatal_stop_with(
      r,
      [&](const std::string& line) {
        return std::regex_match(line, std::regex(pattern));
      },
      pattern);
}

testing::AssertionResult ended(const Result& r, int code,
                               const std::string& out, const std::string& err) {
  if (r.timed_out || !r.exited || r.code != code || r.out != out ||
      r.err != err) {
    return testing::AssertionFailure()
           << "expected exit status " << code << ", stdout \"" << out
           << "\", stderr \"" << err << "\"; got " << describe(r);
  }
  return testing::AssertionSuccess();
}

std::optional<std::string> strace_path() {
  for (const char* path : {"/usr/bin/strace", "/bin/strace"}) {
    if (::access(path, X_OK) == 0) return std::string(path);
  }
  return std::nullopt;
}

bool strace_refused(const Result& r) {
  // Matches only a complaint of strace itself about ptrace, so a failure of the traced program is
  // not mistaken for a missing permission.
  return r.exited && r.code != 0 && r.err.starts_with("strace: ") &&
         r.err.find("ptrace") != std::string::npos;
}

// Computes the keys with libsodium and libsecp256k1, to give the tests an answer made apart from
// the programs. A key that is not 32 bytes long throws.
std::string expected_keys_line(const std::string& key) {
  if (key.size() != 32) throw std::invalid_argument("key is not 32 bytes");
  // A repeated call returns 1, so only a negative value is a failure.
  if (sodium_init() < 0) throw std::runtime_error("sodium_init failed");
  std::array<unsigned char, 32> x{};
  std::memcpy(x.data(), key.data(), 32);

  std::array<unsigned char, 32> ed{};
  // Clamping would change bits of the secret, and the two curves would then no longer be given the
  // same number.
  if (crypto_scalarmult_ed25519_base_noclamp(ed.data(), x.data()) != 0) {
    throw std::runtime_error("x·B failed");
  }

  // libsecp256k1 takes the secret big-endian.
  std::array<unsigned char, 32> x_be{};
  // The key is little-endian: a first byte of 1 followed by zeros is the number 1, which becomes
  // 31 zeros and a final 1.
  std::reverse_copy(x.begin(), x.end(), x_be.begin());
  secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
  secp256k1_pubkey pub;
  std::array<unsigned char, 65> uncompressed{};
  std::size_t length = uncompressed.size();
  const bool ok =
      secp256k1_ec_pubkey_create(ctx, &pub, x_be.data()) == 1 &&
      secp256k1_ec_pubkey_serialize(ctx, uncompressed.data(), &length, &pub,
                                    SECP256K1_EC_UNCOMPRESSED) == 1;
  secp256k1_context_destroy(ctx);
  if (!ok || length != 65) throw std::runtime_error("x·G failed");

  // Byte 0 of the uncompressed form is its prefix; x fills bytes 1 to 32 and y bytes 33 to 64.
  return test_support::to_hex(ed.data(), 32) + " " +
         test_support::to_hex(uncompressed.data() + 1, 32) + " " +
         test_support::to_hex(uncompressed.data() + 33, 32) + "\n";
}

std::unique_ptr<GeneratedProofTest::Generated> GeneratedProofTest::generated_;

// Suites built on this fixture share the static result, so a later suite returns at once. A failed
// run leaves proof and key empty, and SetUp() then fails each test with the program's own error
// text.
void GeneratedProofTest::SetUpTestSuite() {
  if (generated_) return;
  generated_ = std::make_unique<Generated>();
  Generated& g = *generated_;
  g.proof_path = g.dir.file("proof.bin");
  g.key_path = g.proof_path + ".key";
  g.run = run(program_path("proofsmith"), {g.proof_path});
  if (g.run.exited && g.run.code == 0) {
    g.proof = read_file(g.proof_path);
    g.key = read_file(g.key_path);
  }
}

void GeneratedProofTest::SetUp() {
  ASSERT_EQ(generated().proof.size(), kProofSize)
      << "proofsmith did not write the shared proof: " << generated().run.err;
  ASSERT_EQ(generated().key.size(), 32u);
}

std::string flip_bit(std::string proof, std::size_t offset) {
  // Changes the lowest bit, so 0x50 becomes 0x51 and a second call restores it. An offset past the
  // end throws.
  proof.at(offset) = static_cast<char>(proof.at(offset) ^ 1);
  return proof;
}

}  // namespace programs_test
