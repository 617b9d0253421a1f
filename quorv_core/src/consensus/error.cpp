// SPDX-License-Identifier: MIT
// consensus::Error (error.h): its factories, payloads and debug form.
#include "consensus/error.h"

#include <utility>

#include "diagnostics/debug_form.h"
#include "diagnostics/fatal.h"

namespace consensus {

// Each factory here fixes the variant through the private constructor, then fills the one payload
// that belongs to it; debug() relies on that pairing and reads the payload without testing that it
// is there.
Error Error::io(diagnostics::IoError error) {
  Error e(Variant::Io);
  e.io_.emplace(std::move(error));
  return e;
}

Error Error::parse_failed(const char* text) {
  // Stopping on null here means debug() can quote the text unchecked.
  diagnostics::expect(text != nullptr, "ParseFailed text is null");
  Error e(Variant::ParseFailed);
  e.text_ = text;
  return e;
}

Error Error::other(std::unique_ptr<diagnostics::DebugObject> error) {
  // debug() calls through this pointer, so a null must stop before an Error holds it.
  diagnostics::expect(error != nullptr, "Other error object is null");
  Error e(Variant::Other);
  e.other_ = std::move(error);
  return e;
}

std::string debug(const Error& e) {
  switch (e.variant_) {
    case Error::Variant::UnknownType:
      return "UnknownType";
    case Error::Variant::TypeMismatch:
      return "TypeMismatch";
    case Error::Variant::IncorrectMagicBytes:
      return "IncorrectMagicBytes";
    case Error::Variant::Io:
      return "Io(" + debug(*e.io_) + ")";
    case Error::Variant::ParseFailed:
      return "ParseFailed(" + diagnostics::debug_str(e.text_) + ")";
    case Error::Variant::Other:
      return "Other(" + e.other_->debug() + ")";
  }
  // Reached only if variant_ holds a value outside the enumeration, since each enumerator returns
  // above.
  return {};
}

std::string InvalidEncoding::debug() const {
  return "InvalidEncoding(" + diagnostics::debug_str(what_) + ")";
}

Error invalid_encoding(const char* what) {
  return Error::other(std::make_unique<InvalidEncoding>(what));
}

}  // namespace consensus
