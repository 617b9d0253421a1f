// SPDX-License-Identifier: MIT
// Files for the command-line programs: an owned descriptor and the write-all
// and read-to-end loops over it.
//
// Failures are I/O error values (never stops), except that a buffer that
// cannot grow ends the process through tools::allocation_failed. Nothing here
// is constant-time: the secret bytes that pass through write_all are copied by
// the kernel, never branched on.
#pragma once

#include <signal.h>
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

  // flock(2) LOCK_EX on this descriptor, waiting for another holder to let
  // go (EINTR is retried). Held until the descriptor is closed.
  [[nodiscard]] util::Result<void, diagnostics::IoError> lock_exclusive() const;
  // True when fstat(2) says this is a regular file (a failed fstat is
  // returned).
  [[nodiscard]] util::Result<bool, diagnostics::IoError> is_regular() const;
  // ftruncate(2) to length 0.
  [[nodiscard]] util::Result<void, diagnostics::IoError> truncate() const;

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

// A secret file written in two halves around other work, so that it is
// complete before anything at its path changes and appears there whole or
// not at all:
//
//   PrivateFile key;
//   key.prepare(path, bytes);  // nothing at `path` has changed yet
//   ...                        // work that must come between
//   key.name();                // now `path` holds `bytes`
//
// From the creation of the new file to its naming (and the flush of the
// folder after it), SIGINT, SIGTERM, SIGHUP and SIGQUIT are blocked in the
// calling thread, so that such a signal ends the process only before the file
// exists or after it has its name; the previous mask is restored at the end
// of name(), or when a failure or the destructor removes the file. A
// prepared file that is never named is removed when the value dies.
// Neither half allocates after the first file operation. Not movable: its
// descriptors and names belong to this value.
class PrivateFile {
 public:
  PrivateFile() = default;
  PrivateFile(const PrivateFile&) = delete;
  PrivateFile& operator=(const PrivateFile&) = delete;
  ~PrivateFile();

  // Builds the names it needs, then opens the folder of `path` (for its
  // flush; an unopenable folder fails here), and makes the new file there:
  // without a name (O_TMPFILE) where the file system allows one and
  // /proc/self/fd can name it later, else under a hidden name no longer than
  // the last component of `path` (so a name that is too long fails as it
  // would for `path` itself), created exclusively, without following a link,
  // with mode 0600. It is set to exactly 0600, receives all of `bytes` and is
  // flushed to disk. On failure nothing of it is left and the error of the
  // step that failed is returned. A path holding a NUL byte fails with
  // InvalidInput. Called once.
  [[nodiscard]] util::Result<void, diagnostics::IoError> prepare(
      const std::string& path, std::span<const std::uint8_t> bytes);

  // Gives the prepared file the name `path`: renamed over it (after a link
  // under a hidden name, for a file without one), so that whatever sits there
  // (a file, a link, a FIFO, a device) is replaced, never opened or followed,
  // and no earlier descriptor of it sees the new bytes; then flushes the
  // folder. A failure of the rename leaves `path` as it was and no other
  // name (a directory at `path` fails with code 21); a failed flush of the
  // folder is returned after the rename. Called once, after prepare()
  // succeeded.
  [[nodiscard]] util::Result<void, diagnostics::IoError> name();

  // Removes a file prepared but not named, now (as the destructor would),
  // and restores the signal mask. Nothing happens after name() or a failure.
  void discard() { abandon(); }

 private:
  void block_signals();
  void restore_signals();
  void abandon();

  std::string folder_path_;
  std::string name_;  // the last component of the path
  std::string temp_;  // the hidden name, in the folder
  char proc_path_[32] = {};
  int folder_ = -1;
  int file_ = -1;
  bool unnamed_ = false;      // made with O_TMPFILE
  bool temp_exists_ = false;  // temp_ names the file now
  bool blocked_ = false;
  sigset_t old_mask_{};
};

}  // namespace tools
