// SPDX-License-Identifier: MIT
// The byte sink and byte source of the canonical encoding: an in-memory
// growable buffer to append to, and a cursor over an in-memory byte sequence.
// Neither does anything secret-dependent beyond copying bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "diagnostics/io_error.h"
#include "util/result.h"

namespace consensus {

// Appends to a caller-owned buffer, growing it as needed. Never fails (the
// result type is that of a general byte sink); the buffer must outlive the
// writer.
class Writer {
 public:
  explicit Writer(std::vector<std::uint8_t>& out) : out_(&out) {}

  // Appends all of `bytes`; returns bytes.size().
  [[nodiscard]] util::Result<std::size_t, diagnostics::IoError> write_all(
      std::span<const std::uint8_t> bytes);

  const std::vector<std::uint8_t>& buffer() const { return *out_; }

 private:
  std::vector<std::uint8_t>* out_;
};

// A cursor over bytes that the caller keeps alive: the bytes, their length
// and a position that starts at 0. A position past the end is allowed (see
// set_position) and counts as nothing left.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  // Copies exactly out.size() bytes and advances the position by as many, or
  // fails with kind UnexpectedEof, message "failed to fill whole buffer",
  // leaving the position (and `out`) unchanged.
  [[nodiscard]] util::Result<void, diagnostics::IoError> read_exact(
      std::span<std::uint8_t> out);

  std::size_t position() const { return position_; }
  std::size_t size() const { return bytes_.size(); }
  // Bytes between the position and the end; 0 when the position is past it.
  std::size_t remaining() const {
    return position_ < bytes_.size() ? bytes_.size() - position_ : 0;
  }
  // Moves the cursor; any value is allowed, including one past the end.
  void set_position(std::size_t position) { position_ = position; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

}  // namespace consensus
