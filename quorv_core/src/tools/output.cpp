// SPDX-License-Identifier: MIT
// The programs' line-buffered standard output and its fatal stop on a failed
// print.
#include "tools/output.h"

#include <cstdint>
#include <span>

#include "tools/file.h"

namespace tools {

using diagnostics::IoError;

namespace {

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

LineWriter& stdout_writer() {
  static LineWriter writer(1);
  return writer;
}

[[noreturn]] void print_failed(const IoError& error) {
  diagnostics::panic(std::string(diagnostics::texts::kPrintFailed) +
                     display(error));
}

}  // namespace

util::Result<void, IoError> LineWriter::write(std::string_view text) {
  const std::size_t last_break = text.rfind('\n');
  if (last_break == std::string_view::npos) {
    pending_.append(text);
    return {};
  }
  // Nothing held and the text ends with its line: out at once, without a
  // copy (and without an allocation that could fail).
  if (pending_.empty() && last_break + 1 == text.size())
    return write_all(fd_, as_bytes(text));
  pending_.append(text.substr(0, last_break + 1));
  auto written = write_all(fd_, as_bytes(pending_));
  pending_.assign(text.substr(last_break + 1));
  if (!written) pending_.clear();
  return written;
}

util::Result<void, IoError> LineWriter::flush() {
  auto written = write_all(fd_, as_bytes(pending_));
  pending_.clear();
  return written;
}

void print_stdout(std::string_view text) {
  if (auto written = stdout_writer().write(text); !written) {
    print_failed(written.error());
  }
}

}  // namespace tools
