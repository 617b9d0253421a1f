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

  // An owned descriptor from elsewhere (openat, say): -1 owns nothing.
  static File adopt(int fd) { return File(fd); }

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

// Every catchable signal held in the calling thread, and SIGXFSZ ignored, from
// construction to destruction: the window in which a proofsmith run makes
// its new files and names them. A signal sent then (SIGINT, SIGTERM,
// SIGUSR1, SIGALRM, ...) is delivered when the window ends, so it ends a run
// only before a new file exists or after both have their names; a write over
// the file-size limit fails with EFBIG (FileTooLarge) instead of ending the
// process. Both are restored as they were. Not copyable.
class SignalHold {
 public:
  SignalHold();
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;
  ~SignalHold();

 private:
  bool blocked_ = false;
  bool xfsz_saved_ = false;
  sigset_t old_mask_{};
  struct sigaction old_xfsz_ {};
};

// The folder of `path` (the part up to its last slash, or "."), opened and
// locked exclusively with flock(2), for the runs that write into it one at a
// time: the folder is a name that stays while the files in it are replaced.
// A lock held by another process (another run, or anyone who can read the
// folder and holds a shared lock on it) is waited for with the signals
// delivered as usual, so that the wait can be interrupted (nothing has been
// changed yet); after a second of waiting a line on standard error says so.
// A file system without flock locks on folders (EBADF, ENOLCK, EOPNOTSUPP,
// EINVAL) is written without the lock. The lock is held while the returned
// descriptor is open. A path holding a NUL byte fails with InvalidInput; a
// folder that cannot be opened with its error.
[[nodiscard]] util::Result<File, diagnostics::IoError> lock_folder_of(
    const std::string& path);

// A file written in two halves around other work, so that it is complete
// before anything at its path changes and appears there whole or not at all:
//
//   PreparedFile key;
//   key.prepare(path, bytes, ...);  // nothing at `path` has changed yet
//   ...                             // work that must come between
//   key.name();                     // now `path` holds `bytes`
//
// A prepared file that is never named is removed when the value dies (or by
// discard()); if the removal fails, a line on standard error names the file
// and says what it holds, so that it can be removed by hand. Neither half
// allocates after the first file operation. Not movable: its descriptors and
// names belong to this value.
class PreparedFile {
 public:
  PreparedFile() = default;
  PreparedFile(const PreparedFile&) = delete;
  PreparedFile& operator=(const PreparedFile&) = delete;
  ~PreparedFile();

  // Builds the names it needs, then opens the folder of `path` (for its
  // flush; an unopenable folder fails here), and makes the new file there:
  // without a name (O_TMPFILE) where the file system allows one and
  // /proc/self/fd can name it later, else under a hidden name of 8 to 16
  // characters (a dot, then random letters and digits), created exclusively,
  // without following a link.
  // It is created with `mode` (the umask applies), set to exactly `mode` when
  // `exact`, receives all of `bytes` and is flushed to disk. `holds` says in
  // the removal message what it holds ("the new secret key"). On failure
  // nothing of it is left and the error of the step that failed is returned.
  // A path holding a NUL byte fails with InvalidInput. Called once.
  [[nodiscard]] util::Result<void, diagnostics::IoError> prepare(
      const std::string& path, std::span<const std::uint8_t> bytes, mode_t mode,
      bool exact, const char* holds);

  // Gives the prepared file the name `path`: renamed over it (after a link
  // under a hidden name, for a file without one), so that whatever sits there
  // (a file, a link, a FIFO, a device) is replaced, never opened or followed,
  // and no earlier descriptor or other name of it sees the new bytes; then
  // flushes the folder. A failure of the rename leaves `path` as it was and
  // no other name (a directory at `path` fails with code 21); a failed flush
  // of the folder is returned after the rename. Called once, after prepare()
  // succeeded.
  [[nodiscard]] util::Result<void, diagnostics::IoError> name();

  // After name(): whether `path` is still this file (the same inode, seen
  // without following a link). False when another process put something else
  // there (in a folder that lets it) between the link and the rename or
  // after; a failed look is returned.
  [[nodiscard]] util::Result<bool, diagnostics::IoError> still_named() const;

  // Removes a file prepared but not named, now (as the destructor would).
  // Nothing happens after name() or a failure.
  void discard() { abandon(); }

 private:
  void abandon();

  std::string folder_path_;
  std::string name_;  // the last component of the path
  std::string temp_;  // the hidden name, in the folder
  const char* holds_ = "";
  char proc_path_[32] = {};
  int folder_ = -1;
  int file_ = -1;
  bool unnamed_ = false;      // made with O_TMPFILE
  bool temp_exists_ = false;  // temp_ names the file now
  bool named_ = false;
};

}  // namespace tools
