#include "tools/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

util::Result<File, IoError> File::open(const std::string& path, int flags,
                                       mode_t mode) {
  if (path.find('\0') != std::string::npos) {
    return util::Unexpected(IoError::with_message(
        ErrorKind::InvalidInput, "file name contained an unexpected NUL byte"));
  }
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

}  // namespace tools
