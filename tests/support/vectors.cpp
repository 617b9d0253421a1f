// SPDX-License-Identifier: MIT
#include "support/vectors.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "util/hex.h"

namespace test_support {

// Finds the test data under a directory fixed at compile time, reads vector files whole and turns
// them into JSON or key-value pairs. Both parsers go through read_vector_file(), so a missing file
// throws before any parsing starts. The hex helpers and the seed work without any file.
std::filesystem::path vectors_dir() {
  return std::filesystem::path(QUORV_TEST_DATA_DIR) / "vectors";
}

std::filesystem::path fixtures_dir() {
  return std::filesystem::path(QUORV_TEST_DATA_DIR) / "fixtures";
}

std::string read_vector_file(std::string_view name) {
  auto path = vectors_dir() / name;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("missing vector file: " + path.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

Json read_json_file(std::string_view name) {
  try {
    return Json::parse(read_vector_file(name));
  } catch (const std::runtime_error& e) {
    // The parser sees only the text, so the file's name is put in front of its message here.
    throw std::runtime_error(std::string(name) + ": " + e.what());
  }
}

static std::string trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r");
  // Without this return, a blank `s` would pass npos to substr(), which throws std::out_of_range.
  if (first == std::string_view::npos) return "";
  const auto last = s.find_last_not_of(" \t\r");
  return std::string(s.substr(first, last - first + 1));
}

std::vector<std::pair<std::string, std::string>> read_key_values(
    std::string_view name) {
  std::istringstream in(read_vector_file(name));
  std::vector<std::pair<std::string, std::string>> fields;
  for (std::string line; std::getline(in, line);) {
    // Trimming comes first: it drops the "\r" that getline leaves on CRLF lines, so blank ones
    // count as empty, and it lets line[0] see past indentation.
    line = trim(line);
    if (line.empty() || line[0] == '#' || line[0] == '[') continue;
    // Only the first "=" splits: "A = b=c" gives "A" and "b=c", and "A =" gives an empty value.
    const auto eq = line.find('=');
    if (eq == std::string::npos)
      throw std::runtime_error(std::string(name) + ": bad line: " + line);
    fields.emplace_back(trim(std::string_view(line).substr(0, eq)),
                        trim(std::string_view(line).substr(eq + 1)));
  }
  return fields;
}

static int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  throw std::invalid_argument("not a hex digit");
}

std::vector<std::uint8_t> from_hex(std::string_view hex) {
  if (hex.size() % 2 != 0) throw std::invalid_argument("odd hex length");
  std::vector<std::uint8_t> out(hex.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<std::uint8_t>(hex_digit(hex[2 * i]) * 16 +
                                       hex_digit(hex[2 * i + 1]));
  return out;
}

std::string to_hex(const std::uint8_t* data, std::size_t size) {
  return util::to_hex(std::span(data, size));
}

std::uint64_t test_seed() {
  // Initialised once per process, so later calls return the same seed and print nothing.
  static const std::uint64_t seed = [] {
    std::uint64_t s;
    if (const char* env = std::getenv("QUORV_TEST_SEED")) {
      // Base 0 takes decimal, 0x hex and 0-prefixed octal; text that is no number gives 0.
      s = std::strtoull(env, nullptr, 0);
    } else {
      std::random_device rd;
      s = (std::uint64_t{rd()} << 32) | rd();
    }
    std::fprintf(stderr, "random test seed: QUORV_TEST_SEED=%llu\n",
                 static_cast<unsigned long long>(s));
    return s;
  }();
  return seed;
}

}  // namespace test_support
