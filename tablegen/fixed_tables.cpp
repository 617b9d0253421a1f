// SPDX-License-Identifier: MIT
// tablegen LAYER: writes to standard output the source of the fixed points'
// tables of crypto/LAYER/fixed_tables.h (LAYER ed25519: B's; secp256k1: G's;
// dleq: those of G_p and H_p), computed by the tables' own constructors.
// scripts/gen-tables runs it; the tests check the result.
//
// The Ed25519 tables are field limbs, whose layout depends on the limb size
// (util/limbs.h): the source holds both, the 32-bit one converted from the
// 64-bit one's fully reduced limbs; the lanes' tables have their own layout.
// So tablegen runs on a 64-bit build.
#include <cinttypes>
#include <cstdio>
#include <string_view>
#include <vector>

#include "crypto/dleq/generators.h"
#include "crypto/ed25519/batch/batch.h"
#include "crypto/ed25519/point.h"
#include "crypto/secp256k1/batch/batch.h"
#include "crypto/secp256k1/point.h"

namespace {

#if !QUORV_LIMB32
void print_table(const char* name, const char* size,
                 const std::vector<std::uint64_t>& words) {
  std::printf("\nalignas(64) const std::uint64_t %s[%s] = {", name, size);
  for (std::size_t i = 0; i < words.size(); ++i)
    std::printf("%s0x%016" PRIx64 ",", i % 4 == 0 ? "\n    " : " ", words[i]);
  std::printf("\n};\n");
}

void print_table(const char* name, const char* size,
                 const std::vector<std::uint32_t>& words) {
  std::printf("\nalignas(64) const std::uint32_t %s[%s] = {", name, size);
  for (std::size_t i = 0; i < words.size(); ++i)
    std::printf("%s0x%08" PRIx32 ",", i % 6 == 0 ? "\n    " : " ", words[i]);
  std::printf("\n};\n");
}

// The 32-bit layout of a table of fully reduced 64-bit limbs (five a
// coordinate).
std::vector<std::uint32_t> limbs32(const std::vector<std::uint64_t>& words) {
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i + 5 <= words.size(); i += 5) {
    const auto l = crypto::ed25519::detail::radix25_5_from_radix51(
        words[i], words[i + 1], words[i + 2], words[i + 3], words[i + 4]);
    out.insert(out.end(), l.begin(), l.end());
  }
  return out;
}

// Both layouts of an Ed25519 table, chosen where the source is compiled.
void print_fe_table(const char* name, const char* size,
                    const std::vector<std::uint64_t>& words) {
  std::printf("\n#if QUORV_LIMB32\n");
  print_table(name, size, limbs32(words));
  std::printf("\n#else\n");
  print_table(name, size, words);
  std::printf("\n#endif  // QUORV_LIMB32\n");
}
#endif

}  // namespace

int main(int argc, char** argv) {
  using namespace crypto;
  const std::string_view layer = argc == 2 ? argv[1] : "";
  if (layer != "ed25519" && layer != "secp256k1" && layer != "dleq") {
    std::fprintf(stderr, "usage: quorv_tablegen ed25519|secp256k1|dleq\n");
    return 2;
  }
#if QUORV_LIMB32
  std::fprintf(stderr,
               "quorv_tablegen: run it on a 64-bit build (it writes both limb "
               "layouts and the lanes' tables)\n");
  return 2;
#else
  std::printf(
      "// SPDX-License-Identifier: MIT\n"
      "// Written by tablegen (scripts/gen-tables); do not edit. The tables "
      "of\n// fixed_tables.h, which the tests recompute and compare.\n"
      "#include \"crypto/%s/fixed_tables.h\"\n\n"
      "namespace crypto::%s::detail {\n",
      layer.data(), layer.data());
  if (layer == "ed25519") {
    const ed25519::FixedBase B(ed25519::Point::base(), Tables::vartime);
    print_fe_table("kBVartimeWords", "FixedBaseVartime::kWords",
                   B.vartime().words());
    print_table("kBLaneWords", "kWideTableWords", B.wide_words());
  } else if (layer == "secp256k1") {
    print_table(
        "kGVartimeWords", "kFixedTableWords",
        secp256k1::FixedBase(secp256k1::Point::generator(), Tables::vartime)
            .words());
  } else {
    const ed25519::FixedBase G_p(dleq::G_p(), Tables::vartime);
    print_fe_table("kGpVartimeWords", "ed25519::FixedBaseVartime::kWords",
                   G_p.vartime().words());
    print_table("kGpLaneWords", "ed25519::detail::kWideTableWords",
                G_p.wide_words());
    print_table("kHpVartimeWords", "secp256k1::detail::kFixedTableWords",
                secp256k1::FixedBase(dleq::H_p(), Tables::vartime).words());
  }
  std::printf("\n}  // namespace crypto::%s::detail\n", layer.data());
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
#endif
}
