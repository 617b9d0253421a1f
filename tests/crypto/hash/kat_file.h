// SPDX-License-Identifier: MIT
// The cases of the "Len = / Msg = / MD =" known-answer files (NIST CAVP .rsp
// and the Keccak team's KAT .txt files share the layout), on top of
// test_support::read_key_values.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/vectors.h"

namespace hash_test {

struct KatCase {
  std::size_t length_bits;
  std::vector<std::uint8_t> message;
  std::vector<std::uint8_t> digest;
};

// Every byte-aligned case of a Len/Msg/MD file. A zero-length message is
// written "Msg = 00" and comes back empty.
inline std::vector<KatCase> read_kat(const std::string& name) {
  const auto fields = test_support::read_key_values(name);
  std::vector<KatCase> cases;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].first != "Len") continue;
    if (i + 2 >= fields.size() || fields[i + 1].first != "Msg" ||
        fields[i + 2].first != "MD")
      throw std::runtime_error("Len without Msg and MD in " + name);
    KatCase c;
    c.length_bits = std::stoul(fields[i].second);
    if (c.length_bits % 8 != 0) continue;
    c.message = test_support::from_hex(fields[i + 1].second);
    c.message.resize(c.length_bits / 8);
    c.digest = test_support::from_hex(fields[i + 2].second);
    cases.push_back(std::move(c));
  }
  return cases;
}

}  // namespace hash_test
