// tablegen LAYER: writes to standard output the source of the fixed points'
// tables of crypto/LAYER/fixed_tables.h (LAYER ed25519: B's; secp256k1: G's;
// dleq: those of G_p and H_p), computed by the tables' own constructors.
// scripts/gen-tables runs it; the tests check the result.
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

void print_table(const char* name, const char* size,
                 const std::vector<std::uint64_t>& words) {
  std::printf("\nalignas(64) const std::uint64_t %s[%s] = {", name, size);
  for (std::size_t i = 0; i < words.size(); ++i)
    std::printf("%s0x%016" PRIx64 ",", i % 4 == 0 ? "\n    " : " ", words[i]);
  std::printf("\n};\n");
}

}  // namespace

int main(int argc, char** argv) {
  using namespace crypto;
  const std::string_view layer = argc == 2 ? argv[1] : "";
  if (layer != "ed25519" && layer != "secp256k1" && layer != "dleq") {
    std::fprintf(stderr, "usage: quorv_tablegen ed25519|secp256k1|dleq\n");
    return 2;
  }
  std::printf(
      "// Written by tablegen (scripts/gen-tables); do not edit. The tables "
      "of\n// fixed_tables.h, which the tests recompute and compare.\n"
      "#include \"crypto/%s/fixed_tables.h\"\n\n"
      "namespace crypto::%s::detail {\n",
      layer.data(), layer.data());
  if (layer == "ed25519") {
    const ed25519::FixedBase B(ed25519::Point::base(), Tables::vartime);
    print_table("kBVartimeWords", "FixedBaseVartime::kWords",
                B.vartime().words());
    print_table("kBLaneWords", "kWideTableWords", B.wide_words());
  } else if (layer == "secp256k1") {
    print_table(
        "kGVartimeWords", "kFixedTableWords",
        secp256k1::FixedBase(secp256k1::Point::generator(), Tables::vartime)
            .words());
  } else {
    const ed25519::FixedBase G_p(dleq::G_p(), Tables::vartime);
    print_table("kGpVartimeWords", "ed25519::FixedBaseVartime::kWords",
                G_p.vartime().words());
    print_table("kGpLaneWords", "ed25519::detail::kWideTableWords",
                G_p.wide_words());
    print_table("kHpVartimeWords", "secp256k1::detail::kFixedTableWords",
                secp256k1::FixedBase(dleq::H_p(), Tables::vartime).words());
  }
  std::printf("\n}  // namespace crypto::%s::detail\n", layer.data());
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
