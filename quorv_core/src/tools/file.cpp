// The owned descriptor, the write-all and read-to-end loops, and the
// private file made complete before it is named.
#include "tools/file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <utility>

#include "tools/process.h"
#include "util/ct_check.h"

namespace tools {

using diagnostics::ErrorKind;
using diagnostics::IoError;

util::Result<void, IoError> write_all(int fd,
                                      std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return util::Unexpected(IoError::last_os());
    }
    if (n == 0) {
      return util::Unexpected(IoError::with_message(
          ErrorKind::WriteZero, "failed to write whole buffer"));
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

util::Result<void, IoError> read_to_end(int fd,
                                        std::vector<std::uint8_t>& buffer,
                                        std::size_t limit) {
  // Reads go straight into spare capacity, at most this much at a time, so
  // that the zero-filling of a resize stays in step with what is read.
  constexpr std::size_t kMaxChunk = std::size_t{1} << 20;
  constexpr std::size_t kMinGrowth = 8192;
  while (buffer.size() < limit) {
    const std::size_t old_size = buffer.size();
    if (old_size == buffer.capacity()) {
      // A full buffer (typically exactly the reported file size) is probed
      // with a small read first, so that reaching the end costs no growth.
      std::uint8_t probe[32];
      const std::size_t want = std::min(sizeof probe, limit - old_size);
      ssize_t n = ::read(fd, probe, want);
      if (n < 0) {
        if (errno == EINTR) continue;
        return util::Unexpected(IoError::last_os());
      }
      if (n == 0) return {};
      const std::size_t got = static_cast<std::size_t>(n);
      const std::size_t grown =
          std::min(limit, std::max({old_size * 2, old_size + got, kMinGrowth}));
      reserve_or_abort(buffer, grown);
      buffer.insert(buffer.end(), probe, probe + got);
      continue;
    }
    const std::size_t chunk =
        std::min({buffer.capacity() - old_size, limit - old_size, kMaxChunk});
    buffer.resize(old_size + chunk);
    ssize_t n = ::read(fd, buffer.data() + old_size, chunk);
    if (n < 0) {
      const int code = errno;
      buffer.resize(old_size);
      if (code == EINTR) continue;
      return util::Unexpected(IoError::os(code));
    }
    buffer.resize(old_size + static_cast<std::size_t>(n));
    if (n == 0) return {};
  }
  return {};
}

namespace {

util::Unexpected<IoError> nul_in_name() {
  return util::Unexpected(IoError::with_message(
      ErrorKind::InvalidInput, "file name contained an unexpected NUL byte"));
}

// fsync(2), with the failures that mean "this cannot be flushed" (EINVAL:
// special files, file systems without flushing) taken as done.
util::Result<void, IoError> sync_fd(int fd) {
  if (::fsync(fd) == 0 || errno == EINVAL) return {};
  return util::Unexpected(IoError::last_os());
}

// Fills `name` (its size fixed) with a fresh name for a temporary file: a
// dot, then random letters and digits. The name needs no secrecy: creation
// is exclusive, and a name that is taken is drawn again.
void draw_temporary_name(std::string& name) {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  static std::uint64_t counter = 0;
  std::uint8_t random[64] = {};
  const std::size_t want = std::min(name.size(), sizeof random);
  if (::getrandom(random, want, GRND_NONBLOCK) != static_cast<ssize_t>(want)) {
    // No random source at hand: the process id and a counter still differ
    // from one attempt to the next.
    std::uint64_t mix = (static_cast<std::uint64_t>(::getpid()) << 32) ^
                        (++counter * 0x9e3779b97f4a7c15u);
    for (std::size_t i = 0; i < want; ++i, mix = mix * 6364136223846793005u + 1)
      random[i] = static_cast<std::uint8_t>(mix >> 56);
  }
  for (std::size_t i = 0; i < name.size(); ++i)
    name[i] = kAlphabet[random[i % sizeof random] % (sizeof kAlphabet - 1)];
  if (name.size() > 1) name[0] = '.';
}

}  // namespace

namespace {

// SIGINT, SIGTERM, SIGHUP and SIGQUIT: the signals that end a process by
// default and that a user or a supervisor sends to stop it.
sigset_t interrupt_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set, signal);
  return set;
}

// openat(2) with EINTR retried.
int open_at(int folder, const char* name, int flags, mode_t mode) {
  for (;;) {
    const int fd = ::openat(folder, name, flags | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

// The open file systems that cannot make a file without a name: EOPNOTSUPP,
// or, on kernels older than O_TMPFILE, the O_DIRECTORY it contains (EISDIR)
// or an unknown flag (EINVAL).
bool tmpfile_unsupported(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

}  // namespace

void PrivateFile::block_signals() {
  const sigset_t set = interrupt_signals();
  blocked_ = ::pthread_sigmask(SIG_BLOCK, &set, &old_mask_) == 0;
}

void PrivateFile::restore_signals() {
  if (blocked_) ::pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
  blocked_ = false;
}

void PrivateFile::abandon() {
  if (temp_exists_) ::unlinkat(folder_, temp_.c_str(), 0);
  temp_exists_ = false;
  if (file_ >= 0) ::close(std::exchange(file_, -1));
  if (folder_ >= 0) ::close(std::exchange(folder_, -1));
  restore_signals();
}

PrivateFile::~PrivateFile() { abandon(); }

util::Result<void, IoError> PrivateFile::prepare(
    const std::string& path, std::span<const std::uint8_t> bytes) {
  if (path.find('\0') != std::string::npos) return nul_in_name();
  const std::size_t slash = path.rfind('/');
  const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  // "dir/" names a directory, as open(2) would say.
  if (name_start == path.size()) return util::Unexpected(IoError::os(EISDIR));
  // Every name both halves use is built here, before any file is touched.
  folder_path_ =
      name_start == 0 ? std::string(".") : path.substr(0, name_start);
  name_ = path.substr(name_start);
  // At most 16 characters: enough to draw a free one, and never longer than
  // the name it replaces.
  temp_.assign(std::min<std::size_t>(name_.size(), 16), '.');

  folder_ = open_at(AT_FDCWD, folder_path_.c_str(), O_RDONLY | O_DIRECTORY, 0);
  if (folder_ < 0) return util::Unexpected(IoError::last_os());

  block_signals();
  const auto fail = [this](IoError error) {
    abandon();
    return util::Unexpected(std::move(error));
  };
  file_ = open_at(folder_, ".", O_TMPFILE | O_WRONLY, 0600);
  if (file_ >= 0) {
    // Named later through /proc/self/fd (linkat with AT_EMPTY_PATH needs a
    // capability most callers lack); without it the file takes a name now.
    std::snprintf(proc_path_, sizeof proc_path_, "/proc/self/fd/%d", file_);
    struct stat made {
    }, seen{};
    unnamed_ = ::fstat(file_, &made) == 0 && ::stat(proc_path_, &seen) == 0 &&
               made.st_dev == seen.st_dev && made.st_ino == seen.st_ino;
    if (!unnamed_) ::close(std::exchange(file_, -1));
  } else if (!tmpfile_unsupported(errno)) {
    return fail(IoError::last_os());
  }
  constexpr int kAttempts = 100;
  for (int attempt = 1; file_ < 0; ++attempt) {
    draw_temporary_name(temp_);
    file_ = open_at(folder_, temp_.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (file_ >= 0) {
      temp_exists_ = true;
    } else if (errno != EEXIST || attempt == kAttempts) {
      return fail(IoError::last_os());
    }
  }
  // Exactly 0600, whatever the umask took away.
  if (::fchmod(file_, 0600) != 0) return fail(IoError::last_os());
  // The file is where the secret's bytes are meant to go: public to the
  // constant-time checks from here (a no-op elsewhere).
  util::ct_declassify(bytes.data(), bytes.size());
  if (auto r = write_all(file_, bytes); !r) return fail(std::move(r).error());
  if (auto r = sync_fd(file_); !r) return fail(std::move(r).error());
  return {};
}

util::Result<void, IoError> PrivateFile::name() {
  const auto fail = [this](IoError error) {
    abandon();
    return util::Unexpected(std::move(error));
  };
  constexpr int kAttempts = 100;
  for (int attempt = 1; unnamed_ && !temp_exists_; ++attempt) {
    draw_temporary_name(temp_);
    int linked = ::linkat(file_, "", folder_, temp_.c_str(), AT_EMPTY_PATH);
    if (linked != 0 && errno == ENOENT) {
      linked = ::linkat(AT_FDCWD, proc_path_, folder_, temp_.c_str(),
                        AT_SYMLINK_FOLLOW);
    }
    if (linked == 0) {
      temp_exists_ = true;
    } else if (errno != EEXIST || attempt == kAttempts) {
      return fail(IoError::last_os());
    }
  }
  if (::renameat(folder_, temp_.c_str(), folder_, name_.c_str()) != 0)
    return fail(IoError::last_os());
  temp_exists_ = false;
  ::close(std::exchange(file_, -1));
  // The rename is durable once the folder is.
  auto flushed = sync_fd(folder_);
  abandon();  // closes the folder and restores the mask; nothing to remove
  return flushed;
}

util::Result<File, IoError> File::open(const std::string& path, int flags,
                                       mode_t mode) {
  if (path.find('\0') != std::string::npos) return nul_in_name();
  for (;;) {
    int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    if (fd >= 0) return File(fd);
    if (errno != EINTR) return util::Unexpected(IoError::last_os());
  }
}

File::File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

File::~File() { close(); }

util::Result<void, IoError> File::lock_exclusive() const {
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno != EINTR) return util::Unexpected(IoError::last_os());
  }
  return {};
}

util::Result<bool, IoError> File::is_regular() const {
  struct stat status {};
  if (::fstat(fd_, &status) != 0) return util::Unexpected(IoError::last_os());
  return S_ISREG(status.st_mode);
}

util::Result<void, IoError> File::truncate() const {
  if (::ftruncate(fd_, 0) != 0) return util::Unexpected(IoError::last_os());
  return {};
}

void File::close() {
  // Not retried on EINTR: on Linux the descriptor is released either way.
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

util::Result<std::uint64_t, IoError> File::size() const {
  struct stat status {};
  if (::fstat(fd_, &status) != 0) return util::Unexpected(IoError::last_os());
  return static_cast<std::uint64_t>(status.st_size);
}

util::Result<void, IoError> File::set_mode(mode_t mode) const {
  if (::fchmod(fd_, mode) != 0) return util::Unexpected(IoError::last_os());
  return {};
}

util::Result<void, IoError> File::sync_if_regular() const {
  struct stat status {};
  if (::fstat(fd_, &status) != 0) return util::Unexpected(IoError::last_os());
  if (!S_ISREG(status.st_mode)) return {};
  return sync_fd(fd_);
}

}  // namespace tools
