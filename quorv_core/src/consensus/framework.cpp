// SPDX-License-Identifier: MIT
// The out-of-line parts of the encoding framework (framework.h): the 2-byte
// list count and the error of a list too long to encode.
#include "consensus/framework.h"

namespace consensus {

diagnostics::IoError value_too_long() {
  return diagnostics::IoError::custom(
      diagnostics::ErrorKind::Other,
      std::make_unique<diagnostics::StringError>("Value is too long"));
}

EncodeResult Codec<std::uint16_t>::consensus_encode(std::uint16_t count,
                                                    Writer& writer) {
  const std::array<std::uint8_t, 2> bytes = {
      static_cast<std::uint8_t>(count & 0xFFu),
      static_cast<std::uint8_t>(count >> 8)};
  return writer.write_all(bytes);
}

DecodeResult<std::uint16_t> Codec<std::uint16_t>::consensus_decode(
    Reader& reader) {
  auto bytes = read_array<2>(reader);
  if (!bytes) return util::Unexpected(std::move(bytes).error());
  return static_cast<std::uint16_t>((*bytes)[0] | ((*bytes)[1] << 8));
}

}  // namespace consensus
