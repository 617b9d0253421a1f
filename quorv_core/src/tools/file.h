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

// Makes `bytes` the content of `path` the way secret files are written: a
// new file in the same directory, with a name no longer than the last
// component of `path` (so a name that is too long fails as it would for
// `path` itself, with code 36), is created exclusively, without following a
// link, with mode 0600; it receives all bytes, is flushed to disk and renamed
// over `path`; then the directory is flushed. Whatever sits at `path` (a
// file, a link, a FIFO, a device) is replaced, never opened or followed, so no
// earlier descriptor of it sees the new bytes. On a failure before the rename
// the new file is removed and `path` is left as it was (the old file or
// none); a directory at `path` fails the rename with code 21. The error of
// the step that failed is returned. A path holding a NUL byte fails with
// InvalidInput.
[[nodiscard]] util::Result<void, diagnostics::IoError> replace_file_privately(
    const std::string& path, std::span<const std::uint8_t> bytes);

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
  // fsync(2) when the descriptor is a regular file, so that what was written
  // is on stable storage; a pipe, terminal or device is left alone (it cannot
  // be flushed), and so is a file system that cannot flush (EINVAL).
  [[nodiscard]] util::Result<void, diagnostics::IoError> sync_if_regular()
      const;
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
