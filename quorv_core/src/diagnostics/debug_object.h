// SPDX-License-Identifier: MIT
// diagnostics::DebugObject, an owned error object: what an error value holds
// when its payload is "some error", known only by its debug and display forms.
#pragma once

#include <string>

namespace diagnostics {

// An owned error object carried by an IoError (or by any other error value
// that holds "some error"). Implementations must be safe to move between
// threads, i.e. hold no thread-bound state.
class DebugObject {
 public:
  virtual ~DebugObject() = default;
  // The debug form of the object.
  virtual std::string debug() const = 0;
  // The display form; defaults to the debug form.
  virtual std::string display() const { return debug(); }
};

}  // namespace diagnostics
