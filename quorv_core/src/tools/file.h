// Files for the command-line programs: an owned descriptor and the write-all
// and read-to-end loops over it.
//
// Failures are I/O error values (never stops), except that a buffer that
// cannot grow ends the process through tools::allocation_failed. Nothing here
// is constant-time: the secret bytes that pass through write_all are copied by
// the kernel, never branched on.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "diagnostics/io_error.h"
#include "util/result.h"

namespace tools {

// Writes all of `bytes` to `fd`: a short write continues after the last byte
// accepted, EINTR is retried, a write that accepts nothing fails with
// Error { kind: WriteZero, message: "failed to write whole buffer" }, and any
// other failure is returned as the operating-system error.
[[nodiscard]] util::Result<void, diagnostics::IoError> write_all(
    int fd, std::span<const std::uint8_t> bytes);

// Appends what `fd` delivers to `buffer` until end of file or until `buffer`
// holds `limit` bytes, whichever comes first; short reads are repeated and
// EINTR is retried. The buffer grows only when its capacity is used up and
// more bytes follow. A failed read is returned (the bytes before it stay).
[[nodiscard]] util::Result<void, diagnostics::IoError> read_to_end(
    int fd, std::vector<std::uint8_t>& buffer, std::size_t limit);

// An open file descriptor, owned: closed when the value dies or by close(); a
// failure to close is ignored. Move-only.
class File {
 public:
  // open(2) of `path` with `flags` (O_CLOEXEC is added) and, for a file that
  // is created, `mode` before the umask. EINTR is retried. A path holding a
  // NUL byte fails with InvalidInput without reaching the system.
  [[nodiscard]] static util::Result<File, diagnostics::IoError> open(
      const std::string& path, int flags, mode_t mode = 0);

  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  int fd() const { return fd_; }
  void close();

  // The size that fstat(2) reports for this open descriptor.
  [[nodiscard]] util::Result<std::uint64_t, diagnostics::IoError> size() const;
  // fchmod(2) on this descriptor.
  [[nodiscard]] util::Result<void, diagnostics::IoError> set_mode(
      mode_t mode) const;
  [[nodiscard]] util::Result<void, diagnostics::IoError> write_all(
      std::span<const std::uint8_t> bytes) const {
    return tools::write_all(fd_, bytes);
  }
  [[nodiscard]] util::Result<void, diagnostics::IoError> read_to_end(
      std::vector<std::uint8_t>& buffer, std::size_t limit) const {
    return tools::read_to_end(fd_, buffer, limit);
  }

 private:
  explicit File(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace tools
