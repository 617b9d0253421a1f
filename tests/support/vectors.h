// Access to the published test vectors kept beside the repository.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// The folder of published vectors: $QUORV_VECTORS_DIR, else the path fixed at
// build time (../shared/vectors beside the repository).
std::filesystem::path vectors_dir();

// The whole content of a vector file; a missing file fails the calling test
// loudly (it throws, which GoogleTest reports).
std::string read_vector_file(std::string_view name);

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
