// SPDX-License-Identifier: MIT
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

#include "diagnostics/debug_form.h"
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

// Writes `text` to standard error; nothing is left to do if that fails.
void tell(const std::string& text) {
  (void)write_all(2,
                  std::span(reinterpret_cast<const std::uint8_t*>(text.data()),
                            text.size()));
}

// The folder part of `path` ("dir/" of "dir/name", "." for "name") and the
// offset of the last component.
std::size_t last_component(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

std::string folder_of(const std::string& path, std::size_t name_start) {
  return name_start == 0 ? std::string(".") : path.substr(0, name_start);
}

void wake_up(int) {}

}  // namespace

SignalHold::SignalHold() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  xfsz_saved_ = ::sigaction(SIGXFSZ, &ignore, &old_xfsz_) == 0;
  // SIGXFSZ is left out of the mask: a blocked signal is kept pending even
  // when ignored, and would end the process once the old action is back.
  sigset_t all;
  sigfillset(&all);
  if (xfsz_saved_) sigdelset(&all, SIGXFSZ);
  blocked_ = ::pthread_sigmask(SIG_BLOCK, &all, &old_mask_) == 0;
}

SignalHold::~SignalHold() {
  if (blocked_) ::pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
  if (xfsz_saved_) ::sigaction(SIGXFSZ, &old_xfsz_, nullptr);
}

util::Result<File, IoError> lock_folder_of(const std::string& path) {
  if (path.find('\0') != std::string::npos) return nul_in_name();
  const std::string folder = folder_of(path, last_component(path));
  const int fd = open_at(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY, 0);
  if (fd < 0) return util::Unexpected(IoError::last_os());
  File held = File::adopt(fd);
  const auto without_lock = [](int error) {
    return error == EBADF || error == ENOLCK || error == EOPNOTSUPP ||
           error == EINVAL;
  };
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return held;
  if (errno != EWOULDBLOCK) {
    if (without_lock(errno)) return held;
    return util::Unexpected(IoError::last_os());
  }
  // Another process holds a lock: wait in the kernel with every signal
  // delivered as before, and an alarm a second from now that interrupts the
  // wait once, to say why the run waits. The alarm and its handler are
  // restored after.
  struct sigaction wake {
  }, old_action{};
  wake.sa_handler = wake_up;
  sigemptyset(&wake.sa_mask);
  const bool handled = ::sigaction(SIGALRM, &wake, &old_action) == 0;
  const unsigned old_alarm = handled ? ::alarm(1) : 0;
  bool told = false;
  int error = 0;
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      error = errno;
      break;
    }
    if (!told) {
      told = true;
      tell("proofsmith: waiting for another process's lock on the folder " +
           diagnostics::debug_str(folder) + "\n");
    }
  }
  if (handled) {
    ::alarm(0);
    ::sigaction(SIGALRM, &old_action, nullptr);
    if (old_alarm != 0) ::alarm(old_alarm > 1 ? old_alarm - 1 : 1);
  }
  if (error != 0 && !without_lock(error))
    return util::Unexpected(IoError::os(error));
  return held;
}

void PreparedFile::abandon() {
  if (temp_exists_ && ::unlinkat(folder_, temp_.c_str(), 0) != 0) {
    // The file is left: say where, so that what it holds is not lost track
    // of.
    const IoError error = IoError::last_os();
    tell("proofsmith: could not remove " +
         diagnostics::debug_str(
             folder_path_ + (folder_path_.back() == '/' ? "" : "/") + temp_) +
         ", which holds " + holds_ + ": " + debug(error) + "\n");
  }
  temp_exists_ = false;
  if (file_ >= 0) ::close(std::exchange(file_, -1));
  if (folder_ >= 0) ::close(std::exchange(folder_, -1));
}

PreparedFile::~PreparedFile() { abandon(); }

util::Result<void, IoError> PreparedFile::prepare(
    const std::string& path, std::span<const std::uint8_t> bytes, mode_t mode,
    bool exact, const char* holds) {
  if (path.find('\0') != std::string::npos) return nul_in_name();
  const std::size_t name_start = last_component(path);
  // "dir/" names a directory, as open(2) would say.
  if (name_start == path.size()) return util::Unexpected(IoError::os(EISDIR));
  holds_ = holds;
  // Every name both halves use is built here, before any file is touched.
  folder_path_ = folder_of(path, name_start);
  name_ = path.substr(name_start);
  // 8 to 16 characters (as long as the name it replaces, within those
  // bounds): a dot and enough random ones to draw a free name at once, and
  // never near the length limit of a name.
  temp_.assign(std::clamp<std::size_t>(name_.size(), 8, 16), '.');

  folder_ = open_at(AT_FDCWD, folder_path_.c_str(), O_RDONLY | O_DIRECTORY, 0);
  if (folder_ < 0) return util::Unexpected(IoError::last_os());

  const auto fail = [this](IoError error) {
    abandon();
    return util::Unexpected(std::move(error));
  };
  file_ = open_at(folder_, ".", O_TMPFILE | O_WRONLY, mode);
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
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
    if (file_ >= 0) {
      temp_exists_ = true;
    } else if (errno != EEXIST || attempt == kAttempts) {
      return fail(IoError::last_os());
    }
  }
  // Exactly `mode`, whatever the umask took away, where asked.
  if (exact && ::fchmod(file_, mode) != 0) return fail(IoError::last_os());
  // The file is where the bytes are meant to go (the secret's, for the key):
  // public to the constant-time checks from here (a no-op elsewhere).
  util::ct_declassify(bytes.data(), bytes.size());
  if (auto r = write_all(file_, bytes); !r) return fail(std::move(r).error());
  if (auto r = sync_fd(file_); !r) return fail(std::move(r).error());
  return {};
}

util::Result<void, IoError> PreparedFile::name() {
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
  named_ = true;
  // The rename is durable once the folder is.
  return sync_fd(folder_);
}

util::Result<bool, IoError> PreparedFile::still_named() const {
  struct stat mine {
  }, there{};
  if (::fstat(file_, &mine) != 0) return util::Unexpected(IoError::last_os());
  if (::fstatat(folder_, name_.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return false;
    return util::Unexpected(IoError::last_os());
  }
  return named_ && mine.st_dev == there.st_dev && mine.st_ino == there.st_ino;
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
