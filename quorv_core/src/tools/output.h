// SPDX-License-Identifier: MIT
// Standard output for the command-line programs: a line-buffered writer and
// the fatal stop on a failed print.
#pragma once

#include <string>
#include <string_view>

#include "diagnostics/fatal.h"
#include "diagnostics/io_error.h"
#include "util/result.h"

namespace tools {

// A line-buffered writer on a descriptor: text is held until a line break
// arrives, then everything up to the last line break goes out through
// write_all. On a failure the held text is dropped and the error returned.
class LineWriter {
 public:
  explicit LineWriter(int fd) : fd_(fd) {}
  [[nodiscard]] util::Result<void, diagnostics::IoError> write(
      std::string_view text);
  // Writes whatever is held, complete line or not.
  [[nodiscard]] util::Result<void, diagnostics::IoError> flush();

 private:
  int fd_;
  std::string pending_;
};

// Writes `text` through the process's line-buffered writer on descriptor 1.
// A failure is the fatal stop "failed printing to stdout: " followed by the
// I/O error's display form, e.g. "No space left on device (os error 28)",
// located here in the library, not at the caller's line.
void print_stdout(std::string_view text);

}  // namespace tools
