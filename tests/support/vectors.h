// SPDX-License-Identifier: MIT
// The tests' data files and their readers: the published vectors of
// tests/vectors and the proof files of tests/fixtures, both inside the
// repository. Every vector file is read through here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/json.h"

namespace test_support {

// tests/vectors and tests/fixtures of the source tree the tests were built
// from.
std::filesystem::path vectors_dir();
std::filesystem::path fixtures_dir();

// The whole content of a vector file; a missing file fails the calling test
// loudly (it throws, which GoogleTest reports).
std::string read_vector_file(std::string_view name);

// A vector file parsed as JSON.
Json read_json_file(std::string_view name);

// The "Key = value" lines of a vector file (the layout of the NIST CAVP .rsp
// and Keccak KAT files), in order, both sides trimmed; empty lines, "#"
// comments and "[...]" section headers are skipped, any other line without
// "=" throws.
std::vector<std::pair<std::string, std::string>> read_key_values(
    std::string_view name);

// Hex to bytes; throws on odd length or a non-hex digit.
std::vector<std::uint8_t> from_hex(std::string_view hex);
std::string to_hex(const std::uint8_t* data, std::size_t size);
template <class C>
std::string to_hex(const C& bytes) {
  return to_hex(bytes.data(), bytes.size());
}

// A seed for randomised tests: $QUORV_TEST_SEED if set, else fresh. The seed
// is printed so that a failure can be replayed.
std::uint64_t test_seed();

}  // namespace test_support
