// SPDX-License-Identifier: MIT
// The I/O error value: what a failed read or write reports.
//
// An IoError is one of four cases: an operating-system error (an errno code),
// a bare kind, a kind with a fixed static message, or a kind with an owned
// error object. It is a move-only value; nothing here is constant-time (errors
// describe public events).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "diagnostics/debug_object.h"

namespace diagnostics {

// The categories of I/O failure, in their fixed order.
enum class ErrorKind {
  NotFound,
  PermissionDenied,
  ConnectionRefused,
  ConnectionReset,
  HostUnreachable,
  NetworkUnreachable,
  ConnectionAborted,
  NotConnected,
  AddrInUse,
  AddrNotAvailable,
  NetworkDown,
  BrokenPipe,
  AlreadyExists,
  WouldBlock,
  NotADirectory,
  IsADirectory,
  DirectoryNotEmpty,
  ReadOnlyFilesystem,
  FilesystemLoop,
  StaleNetworkFileHandle,
  InvalidInput,
  InvalidData,
  TimedOut,
  WriteZero,
  StorageFull,
  NotSeekable,
  FilesystemQuotaExceeded,
  FileTooLarge,
  ResourceBusy,
  ExecutableFileBusy,
  Deadlock,
  CrossesDevices,
  TooManyLinks,
  FilenameTooLong,
  ArgumentListTooLong,
  Interrupted,
  Unsupported,
  UnexpectedEof,
  OutOfMemory,
  Other,
  Uncategorized,
};

// The variant name, e.g. "NotFound". An out-of-range value gives "".
std::string_view kind_name(ErrorKind kind);
// A short lowercase description, e.g. "entity not found": the display form of
// a bare kind.
std::string_view kind_description(ErrorKind kind);
// The kind a Linux errno code maps to; every unlisted code is Uncategorized.
ErrorKind kind_from_errno(int code);
// The debug form of a kind: its variant name.
std::string debug(ErrorKind kind);

// A plain message as an error object: debug form is the message quoted and
// escaped (debug_str), display form the message itself.
class StringError final : public DebugObject {
 public:
  explicit StringError(std::string message) : message_(std::move(message)) {}
  const std::string& message() const { return message_; }
  std::string debug() const override;
  std::string display() const override { return message_; }

 private:
  std::string message_;
};

class IoError {
 public:
  // An operating-system error with the given errno code.
  static IoError os(int code);
  // The operating-system error in errno now.
  static IoError last_os();
  // A bare kind.
  static IoError kind(ErrorKind kind);
  // A kind with a fixed message; `message` must live for the whole run (a
  // string literal) and is never freed.
  static IoError with_message(ErrorKind kind, const char* message);
  // A kind with an owned error object. `error` must not be null (stops).
  static IoError custom(ErrorKind kind, std::unique_ptr<DebugObject> error);

  IoError(IoError&&) noexcept = default;
  IoError& operator=(IoError&&) noexcept = default;
  IoError(const IoError&) = delete;
  IoError& operator=(const IoError&) = delete;
  ~IoError() = default;

  // The kind; for an OS error, the kind its code maps to.
  ErrorKind kind() const;
  // The errno code of an OS error; nothing for the other cases.
  std::optional<int> raw_os_error() const;
  // The fixed message of a with_message error, else null.
  const char* static_message() const;
  // The owned object of a custom error, else null.
  const DebugObject* custom_error() const;

  // Debug forms, by case:
  //   Os { code: 2, kind: NotFound, message: "No such file or directory" }
  //   Kind(NotFound)
  //   Error { kind: WriteZero, message: "failed to write whole buffer" }
  //   Custom { kind: Other, error: "Value is too long" }
  friend std::string debug(const IoError& e);
  // Display forms, by case: "<C library text> (os error <code>)"; the kind's
  // description; the fixed message; the owned object's display form.
  friend std::string display(const IoError& e);

 private:
  enum class Repr { Os, Simple, SimpleMessage, Custom };
  IoError(Repr repr, ErrorKind kind) : repr_(repr), kind_(kind) {}

  Repr repr_;
  ErrorKind kind_;
  int code_ = 0;
  const char* message_ = nullptr;
  std::unique_ptr<DebugObject> custom_;
};

std::string debug(const IoError& e);
std::string display(const IoError& e);

// The C library's text for an errno code (strerror_r), e.g. "No such file or
// directory"; "Unknown error N" for a code it does not know.
std::string os_error_text(int code);

}  // namespace diagnostics
