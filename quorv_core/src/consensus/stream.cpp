// SPDX-License-Identifier: MIT
// The byte sink and byte source of stream.h.
#include "consensus/stream.h"

#include <algorithm>

namespace consensus {

// Appends to the caller's vector, and copies out through a cursor that moves only when a read
// succeeds in full.
util::Result<std::size_t, diagnostics::IoError> Writer::write_all(
    std::span<const std::uint8_t> bytes) {
  out_->insert(out_->end(), bytes.begin(), bytes.end());
  return bytes.size();
}

util::Result<void, diagnostics::IoError> Reader::read_exact(
    std::span<std::uint8_t> out) {
  if (out.size() > remaining()) {
    return util::Unexpected(diagnostics::IoError::with_message(
        diagnostics::ErrorKind::UnexpectedEof, "failed to fill whole buffer"));
  }
  // An empty read succeeds even with the cursor past the end, where the iterator below would be
  // out of range.
  if (out.empty()) return {};
  std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(position_),
              out.size(), out.begin());
  position_ += out.size();
  return {};
}

}  // namespace consensus
