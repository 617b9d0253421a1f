// SPDX-License-Identifier: MIT
// A C++ program linked with the static libquorv.a that defines names the
// library's C++ code also has: an inline variable consensus::kNotConsumed
// with a text of its own, and std::bad_variant_access, which it throws and
// catches. Both must keep their own: the program prints its own text, then
// the text libquorv gives for a proof with one byte too many (its own), and
// exits 0 only when each is the one expected.
//   own_symbols PROOF_PATH
#include <quorv.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <variant>
#include <vector>

namespace consensus {
inline constexpr const char kNotConsumed[] = "the program's own text";
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<std::uint8_t> proof((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  proof.push_back(0);
  char text[QUORV_ERROR_TEXT_SIZE];
  const quorv_status s =
      quorv_check(proof.data(), proof.size(), nullptr, text, sizeof text);
  const char* own = consensus::kNotConsumed;
  std::printf("%s\n%s %s\n", own, quorv_status_name(s), text);

  bool caught = false;
  try {
    std::variant<int, long> v = 1L;
    std::printf("%d\n", std::get<int>(v));
  } catch (const std::bad_variant_access&) {
    caught = true;
  }
  return std::strcmp(own, "the program's own text") == 0 &&
                 s == QUORV_ERR_DECODE_TRAILING &&
                 std::string(text) ==
                     "ParseFailed(\"data not consumed entirely when "
                     "explicitly deserializing\")" &&
                 caught
             ? 0
             : 1;
}
