// The owned descriptor, the write-all and read-to-end loops, and the key
// file written as a new private file renamed into place.
#include "tools/file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>

#include "tools/process.h"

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

util::Result<void, IoError> replace_file_privately(
    const std::string& path, std::span<const std::uint8_t> bytes) {
  if (path.find('\0') != std::string::npos) return nul_in_name();
  const std::size_t slash = path.rfind('/');
  const std::string dir =
      slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::size_t name_length = path.size() - dir.size();
  // "dir/" names a directory, as open(2) would say.
  if (name_length == 0) return util::Unexpected(IoError::os(EISDIR));
  // At most 16 characters: enough to draw a free one, and never longer than
  // the name it replaces.
  std::string name(std::min<std::size_t>(name_length, 16), '.');
  std::string temp;

  // Everything this function allocates is allocated before the file exists,
  // so that no failure can leave it behind with its content.
  temp.reserve(dir.size() + name.size());
  std::optional<File> created;
  constexpr int kAttempts = 100;
  for (int attempt = 1; !created; ++attempt) {
    draw_temporary_name(name);
    temp.assign(dir).append(name);
    auto opened =
        File::open(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (opened) {
      created.emplace(std::move(*opened));
    } else if (opened.error().raw_os_error() != EEXIST ||
               attempt == kAttempts) {
      return util::Unexpected(std::move(opened).error());
    }
  }

  File& file = *created;
  const auto remove_and_fail = [&](IoError error) {
    file.close();
    ::unlink(temp.c_str());
    return util::Unexpected(std::move(error));
  };
  // Exactly 0600, whatever the umask took away.
  if (auto r = file.set_mode(0600); !r)
    return remove_and_fail(std::move(r).error());
  if (auto r = file.write_all(bytes); !r)
    return remove_and_fail(std::move(r).error());
  if (auto r = sync_fd(file.fd()); !r)
    return remove_and_fail(std::move(r).error());
  file.close();
  if (::rename(temp.c_str(), path.c_str()) != 0)
    return remove_and_fail(IoError::last_os());

  // The rename is durable once the directory is.
  const std::string dir_path = dir.empty() ? std::string(".") : dir;
  auto directory = File::open(dir_path, O_RDONLY | O_DIRECTORY);
  if (!directory) return util::Unexpected(std::move(directory).error());
  return sync_fd(directory->fd());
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
