#include "support/vectors.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "util/hex.h"

namespace test_support {

std::filesystem::path vectors_dir() {
  if (const char* env = std::getenv("QUORV_VECTORS_DIR")) return env;
  return QUORV_VECTORS_DIR;
}

std::string read_vector_file(std::string_view name) {
  auto path = vectors_dir() / name;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("missing vector file: " + path.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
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
  static const std::uint64_t seed = [] {
    std::uint64_t s;
    if (const char* env = std::getenv("QUORV_TEST_SEED")) {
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
