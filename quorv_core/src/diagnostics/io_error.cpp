// SPDX-License-Identifier: MIT
// The I/O error value of io_error.h: kinds, errno mapping, debug and display
// forms.
#include "diagnostics/io_error.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "diagnostics/debug_form.h"
#include "diagnostics/fatal.h"

namespace diagnostics {
namespace {

// Builds, classifies and formats I/O error values. The factories tag an IoError with one of four
// representations, and the accessors and both formatters branch on that tag, since it alone tells
// which of the code, message and object fields has meaning. An errno code is turned into a kind
// once, at construction, while its text is fetched from the C library each time the error is
// formatted. Kind names and descriptions come from one table indexed by the enumeration, so the
// two must change together.
struct KindInfo {
  std::string_view name;
  std::string_view description;
};

// Indexed by ErrorKind; the order is the enumeration's.
constexpr KindInfo kKinds[] = {
    {"NotFound", "entity not found"},
    {"PermissionDenied", "permission denied"},
    {"ConnectionRefused", "connection refused"},
    {"ConnectionReset", "connection reset"},
    {"HostUnreachable", "host unreachable"},
    {"NetworkUnreachable", "network unreachable"},
    {"ConnectionAborted", "connection aborted"},
    {"NotConnected", "not connected"},
    {"AddrInUse", "address in use"},
    {"AddrNotAvailable", "address not available"},
    {"NetworkDown", "network down"},
    {"BrokenPipe", "broken pipe"},
    {"AlreadyExists", "entity already exists"},
    {"WouldBlock", "operation would block"},
    {"NotADirectory", "not a directory"},
    {"IsADirectory", "is a directory"},
    {"DirectoryNotEmpty", "directory not empty"},
    {"ReadOnlyFilesystem", "read-only filesystem or storage medium"},
    {"FilesystemLoop", "filesystem loop or indirection limit"},
    {"StaleNetworkFileHandle", "stale network file handle"},
    {"InvalidInput", "invalid input parameter"},
    {"InvalidData", "invalid data"},
    {"TimedOut", "timed out"},
    {"WriteZero", "write zero"},
    {"StorageFull", "no storage space"},
    {"NotSeekable", "seek on unseekable file"},
    {"FilesystemQuotaExceeded", "filesystem quota exceeded"},
    {"FileTooLarge", "file too large"},
    {"ResourceBusy", "resource busy"},
    {"ExecutableFileBusy", "executable file busy"},
    {"Deadlock", "deadlock"},
    {"CrossesDevices", "cross-device link or rename"},
    {"TooManyLinks", "too many links"},
    {"FilenameTooLong", "invalid filename"},
    {"ArgumentListTooLong", "argument list too long"},
    {"Interrupted", "operation interrupted"},
    {"Unsupported", "unsupported"},
    {"UnexpectedEof", "unexpected end of file"},
    {"OutOfMemory", "out of memory"},
    {"Other", "other error"},
    {"Uncategorized", "uncategorized error"},
};
// This checks the number of rows, not their order: Uncategorized is 40, so 41 rows are required.
// Two swapped rows would still compile and give both kinds the wrong texts, and a kind added after
// Uncategorized would escape the check.
static_assert(std::size(kKinds) ==
              static_cast<std::size_t>(ErrorKind::Uncategorized) + 1);

// The cast to an unsigned type turns a negative value into a huge one, so the single upper bound
// rejects out-of-range values on both sides. The pointer refers to the static table and stays
// valid for the whole run.
const KindInfo* info(ErrorKind kind) {
  const auto i = static_cast<std::size_t>(kind);
  return i < std::size(kKinds) ? &kKinds[i] : nullptr;
}

// strerror_r comes in two shapes (GNU returns the text, POSIX fills the
// buffer and returns a status); these overloads accept either.
[[maybe_unused]] const char* strerror_result(const char* text, const char*) {
  return text;
}
// A nonzero status becomes null, which os_error_text takes as the sign to write its own text. The
// return type of strerror_r selects the overload, so only one of the two is called in a given
// build.
[[maybe_unused]] const char* strerror_result(int status, const char* buffer) {
  return status == 0 ? buffer : nullptr;
}

}  // namespace

std::string_view kind_name(ErrorKind kind) {
  const KindInfo* k = info(kind);
  return k ? k->name : std::string_view();
}

std::string_view kind_description(ErrorKind kind) {
  const KindInfo* k = info(kind);
  return k ? k->description : std::string_view();
}

// The mapping loses information: EPERM and EACCES both give PermissionDenied, so the code can't be
// recovered from the kind. Some kinds, such as WriteZero and UnexpectedEof, have no errno here and
// arise only when a caller names them.
ErrorKind kind_from_errno(int code) {
  using K = ErrorKind;
  switch (code) {
    case EPERM:
    case EACCES:
      return K::PermissionDenied;
    case ENOENT:
      return K::NotFound;
    case EINTR:
      return K::Interrupted;
    case E2BIG:
      return K::ArgumentListTooLong;
    case EAGAIN:
      // On Linux EWOULDBLOCK has the same value as EAGAIN, so this label covers both; a separate
      // case for it would be a duplicate label.
      return K::WouldBlock;
    case ENOMEM:
      return K::OutOfMemory;
    case EBUSY:
      return K::ResourceBusy;
    case EEXIST:
      return K::AlreadyExists;
    case EXDEV:
      return K::CrossesDevices;
    case ENOTDIR:
      return K::NotADirectory;
    case EISDIR:
      return K::IsADirectory;
    case EINVAL:
      return K::InvalidInput;
    case ETXTBSY:
      return K::ExecutableFileBusy;
    case EFBIG:
      return K::FileTooLarge;
    case ENOSPC:
      return K::StorageFull;
    case ESPIPE:
      return K::NotSeekable;
    case EROFS:
      return K::ReadOnlyFilesystem;
    case EMLINK:
      return K::TooManyLinks;
    case EPIPE:
      return K::BrokenPipe;
    case EDEADLK:
      return K::Deadlock;
    case ENAMETOOLONG:
      return K::FilenameTooLong;
    case ENOSYS:
      return K::Unsupported;
    case ENOTEMPTY:
      return K::DirectoryNotEmpty;
    case ELOOP:
      return K::FilesystemLoop;
    case EADDRINUSE:
      return K::AddrInUse;
    case EADDRNOTAVAIL:
      return K::AddrNotAvailable;
    case ENETDOWN:
      return K::NetworkDown;
    case ENETUNREACH:
      return K::NetworkUnreachable;
    case ECONNABORTED:
      return K::ConnectionAborted;
    case ECONNRESET:
      return K::ConnectionReset;
    case ENOTCONN:
      return K::NotConnected;
    case ETIMEDOUT:
      return K::TimedOut;
    case ECONNREFUSED:
      return K::ConnectionRefused;
    case EHOSTUNREACH:
      return K::HostUnreachable;
    case ESTALE:
      return K::StaleNetworkFileHandle;
    case EDQUOT:
      return K::FilesystemQuotaExceeded;
    default:
      return K::Uncategorized;
  }
}

std::string debug(ErrorKind kind) { return std::string(kind_name(kind)); }

std::string os_error_text(int code) {
  char buffer[256] = {};
  // The returned pointer is used rather than the buffer, because the GNU form may return a static
  // string and leave the buffer untouched.
  const char* text =
      strerror_result(::strerror_r(code, buffer, sizeof buffer), buffer);
  if (text == nullptr) return "Unknown error " + std::to_string(code);
  return text;
}

std::string StringError::debug() const { return debug_str(message_); }

IoError IoError::os(int code) {
  IoError e(Repr::Os, kind_from_errno(code));
  e.code_ = code;
  return e;
}

// Call this straight after the failing call: anything run in between may overwrite errno. Where
// cleanup must come first, save errno and pass it to os(), as read_to_end does.
IoError IoError::last_os() { return os(errno); }

IoError IoError::kind(ErrorKind kind) { return IoError(Repr::Simple, kind); }

IoError IoError::with_message(ErrorKind kind, const char* message) {
  // Stopping here lets debug and display build a string from message_ without a null check of
  // their own.
  expect(message != nullptr, "I/O error message is null");
  IoError e(Repr::SimpleMessage, kind);
  e.message_ = message;
  return e;
}

IoError IoError::custom(ErrorKind kind, std::unique_ptr<DebugObject> error) {
  expect(error != nullptr, "I/O error object is null");
  IoError e(Repr::Custom, kind);
  // Ownership moves into the error. A defaulted move of the IoError leaves the source tagged
  // Custom with a null object, so a moved-from error must not be formatted.
  e.custom_ = std::move(error);
  return e;
}

ErrorKind IoError::kind() const { return kind_; }

std::optional<int> IoError::raw_os_error() const {
  // The tag is tested rather than the code, because code_ is 0 in the other three cases and would
  // look like a real value.
  if (repr_ == Repr::Os) return code_;
  return std::nullopt;
}

const char* IoError::static_message() const {
  return repr_ == Repr::SimpleMessage ? message_ : nullptr;
}

const DebugObject* IoError::custom_error() const {
  return repr_ == Repr::Custom ? custom_.get() : nullptr;
}

std::string debug(const IoError& e) {
  const std::string kind = debug(e.kind_);
  switch (e.repr_) {
    case IoError::Repr::Os:
      return "Os { code: " + std::to_string(e.code_) + ", kind: " + kind +
             ", message: " + debug_str(os_error_text(e.code_)) + " }";
    case IoError::Repr::Simple:
      return "Kind(" + kind + ")";
    case IoError::Repr::SimpleMessage:
      return "Error { kind: " + kind + ", message: " + debug_str(e.message_) +
             " }";
    case IoError::Repr::Custom:
      // The object's debug form is inserted as it stands, since it brings its own quoting: a
      // StringError holding abc contributes "abc" with its quotes. Passing it through debug_str
      // would escape it twice.
      return "Custom { kind: " + kind + ", error: " + e.custom_->debug() + " }";
  }
  return {};
}

// Unlike the debug form, nothing is escaped here, so control characters in a message reach the
// output unchanged.
std::string display(const IoError& e) {
  switch (e.repr_) {
    case IoError::Repr::Os:
      return os_error_text(e.code_) + " (os error " + std::to_string(e.code_) +
             ")";
    case IoError::Repr::Simple:
      return std::string(kind_description(e.kind_));
    case IoError::Repr::SimpleMessage:
      return e.message_;
    case IoError::Repr::Custom:
      return e.custom_->display();
  }
  return {};
}

}  // namespace diagnostics
