// Reader for the "Len = / Msg = / MD =" known-answer files (NIST CAVP .rsp and
// the Keccak team's KAT .txt files share the layout).
#pragma once

#include <cstdint>
#include <sstream>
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

inline std::string trim(std::string s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

// "Key = value" lines of a file, in order; comments and section headers are
// skipped.
inline std::vector<std::pair<std::string, std::string>> read_fields(
    const std::string& name) {
  std::istringstream in(test_support::read_vector_file(name));
  std::vector<std::pair<std::string, std::string>> fields;
  for (std::string line; std::getline(in, line);) {
    line = trim(line);
    if (line.empty() || line[0] == '#' || line[0] == '[') continue;
    const auto eq = line.find('=');
    if (eq == std::string::npos) throw std::runtime_error("bad line: " + line);
    fields.emplace_back(trim(line.substr(0, eq)), trim(line.substr(eq + 1)));
  }
  return fields;
}

// Every byte-aligned case of a Len/Msg/MD file. A zero-length message is
// written "Msg = 00" and comes back empty.
inline std::vector<KatCase> read_kat(const std::string& name) {
  const auto fields = read_fields(name);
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
