// SPDX-License-Identifier: MIT
// consensus::Error: why a decode failed.
//
// Variants, in their fixed order: UnknownType, TypeMismatch,
// IncorrectMagicBytes (never produced here), Io (an owned I/O error: every
// read past the end of the input), ParseFailed (a static text: left-over
// bytes after deserialize), Other (an owned error object: an element whose
// bytes are not a valid encoding, as an InvalidEncoding naming what was
// rejected). Move-only; owns and releases its payloads.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "diagnostics/io_error.h"

namespace consensus {

class Error {
 public:
  enum class Variant {
    UnknownType,
    TypeMismatch,
    IncorrectMagicBytes,
    Io,
    ParseFailed,
    Other,
  };

  static Error unknown_type() { return Error(Variant::UnknownType); }
  static Error type_mismatch() { return Error(Variant::TypeMismatch); }
  static Error incorrect_magic_bytes() {
    return Error(Variant::IncorrectMagicBytes);
  }
  static Error io(diagnostics::IoError error);
  // `text` must live for the whole run (a string literal); never freed.
  static Error parse_failed(const char* text);
  // `error` must not be null (stops).
  static Error other(std::unique_ptr<diagnostics::DebugObject> error);

  Variant variant() const { return variant_; }
  // The payloads; null unless the error is of that variant.
  const diagnostics::IoError* io_error() const { return io_ ? &*io_ : nullptr; }
  const char* parse_failed_text() const { return text_; }
  const diagnostics::DebugObject* other_error() const { return other_.get(); }

  // The variant name, then the payload's debug form in parentheses, e.g.
  //   Io(Error { kind: UnexpectedEof, message: "failed to fill whole buffer" })
  //   ParseFailed("data not consumed entirely when explicitly deserializing")
  //   Other(InvalidEncoding("Ed25519 point does not decompress"))
  //   UnknownType
  friend std::string debug(const Error& e);

 private:
  explicit Error(Variant variant) : variant_(variant) {}

  Variant variant_;
  std::optional<diagnostics::IoError> io_;
  const char* text_ = nullptr;
  std::unique_ptr<diagnostics::DebugObject> other_;
};

std::string debug(const Error& e);

// The error object for bytes that are not a valid encoding of an element.
// Debug form: InvalidEncoding("<what>"); display form: <what>.
class InvalidEncoding final : public diagnostics::DebugObject {
 public:
  // `what` must live for the whole run (a string literal).
  explicit InvalidEncoding(const char* what) : what_(what) {}
  const char* what() const { return what_; }
  std::string debug() const override;
  std::string display() const override { return what_; }

 private:
  const char* what_;
};

// Error::other(InvalidEncoding(what)): the decode result for a rejected
// element.
Error invalid_encoding(const char* what);

}  // namespace consensus
