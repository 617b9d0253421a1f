// SPDX-License-Identifier: MIT
// The constant-time harness (scripts/ct-check): it marks the secret x and,
// through util/ct_check.h in the random sources, every blinding and nonce as
// secret, generates proofs and runs the cases of the constant-time
// primitives. The checker then reports every conditional jump, memory address
// or store mask that depends on a secret: valgrind memcheck in the ct build
// (the portable path and the libraries), MemorySanitizer in the ct-msan build
// (our code only, natively, with the vector lanes on where the processor has
// them, and the lane kernels' own cases). The library declassifies only what
// is public by design; each such call says why where it is made.
//
// Two secrets: a random one (both bit values all along the ring signatures)
// and 2^251 (only the top bit set). Each proof is checked afterwards, so a
// harness that silently stopped proving would fail too. Then lanes of the
// secp256k1 constant-time batch that take its complete-formula fallback, and
// the primitives. The cases are the table kCases at the end.
#include <dlfcn.h>
#include <secp256k1.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <utility>
#include <vector>

#include "crypto/dleq/proof.h"
#include "crypto/dleq/proof_codec.h"
#include "crypto/ed25519/point.h"
#include "crypto/random/os.h"
#include "crypto/secp256k1/batch/batch.h"
#include "crypto/secp256k1/group.h"
#include "crypto/secp256k1/point.h"
#include "harness.h"
#include "util/cpu.h"
#include "util/ct_check.h"
#include "util/secret.h"

namespace {

using crypto::dleq::DLEQProof;

template <class T>
void declassify_all(const std::vector<T>& v) {
  util::ct_declassify(v.data(), v.size() * sizeof(T));
}

bool prove_and_check(util::Secret<std::array<std::uint8_t, 32>> x,
                     const char* name) {
  util::ct_classify(x->data(), x->size());
  DLEQProof proof = DLEQProof::generate(*x);
  x.wipe();

  // The record holds no secret by design (it is what proofsmith publishes);
  // from here on only public data is handled, by variable-time code.
  declassify_all(proof.ed_commitments);
  declassify_all(proof.secp_commitments);
  declassify_all(proof.ring_signatures);
  util::ct_declassify(&proof.pok_0, sizeof(proof.pok_0));
  util::ct_declassify(&proof.pok_1, sizeof(proof.pok_1));

  const auto decoded = consensus::from_canonical_bytes<DLEQProof>(
      consensus::as_canonical_bytes(proof));
  if (!decoded) {
    std::fprintf(stderr, "ct_generate: %s: the proof does not decode\n", name);
    return false;
  }
  crypto::ed25519::Point ed_key = crypto::ed25519::Point::identity();
  for (const auto& c : decoded->ed_commitments) ed_key = ed_key + c;
  const auto secp_key =
      crypto::secp256k1::Batch::sum_vartime(decoded->secp_commitments);
  if (secp_key.is_infinity() || !decoded->verify(ed_key, *secp_key.point())) {
    std::fprintf(stderr, "ct_generate: %s: the proof does not verify\n", name);
    return false;
  }
  std::printf("ct_generate: %s: proof generated and verified\n", name);
  return true;
}

// The secp256k1 constant-time batch starts every lane at a fixed offset point
// V and falls back to complete formulas for a lane whose affine addition
// meets its exceptional case. Generation never gets there (that needs a
// discrete-logarithm relation between V and the bases), so here V itself is
// the base: a lowest radix-16 digit of ±1 makes the first addition V ± V, and
// such lanes take the fallback with secret scalars, beside one that need not.
bool offset_point_lanes() {
  using namespace crypto::secp256k1;
  const Point v = detail::point_from_ge_vartime(detail::batch_offset());
  const FixedBase table(v, crypto::Tables::ct);
  const auto low_digit = [](std::uint8_t nibble) {
    std::array<std::uint8_t, 32> b{};
    crypto::random::os_fill(b);
    b[0] &= 0x7f;
    b[31] = static_cast<std::uint8_t>((b[31] & 0xf0) | nibble);
    util::ct_declassify(b.data(), b.size());  // for the range check only
    return *Scalar::from_bytes_checked(b);
  };
  const Scalar plus = low_digit(0x1), minus = low_digit(0xf);
  std::vector<Scalar> k = {Scalar::one(), -Scalar::one(), plus,          minus,
                           -plus,         -minus,         low_digit(0x7)};
  util::ct_classify(k.data(), k.size() * sizeof(Scalar));
  std::vector<CtProduct> out(k.size());
  const std::uint64_t before = detail::batch_fallback_count();
  Batch::mul_ct(table, k, out);
  const std::uint64_t fallbacks = detail::batch_fallback_count() - before;
  // Checked against the variable-time multiplier, on public copies.
  declassify_all(k);
  declassify_all(out);
  for (std::size_t i = 0; i < k.size(); ++i) {
    const auto want = mul_vartime(k[i], v).point();
    if (!want || out[i].compressed() != want->serialize_compressed()) {
      std::fprintf(stderr, "ct_generate: offset-point lane %zu is wrong\n", i);
      return false;
    }
  }
  if (fallbacks != 6) {
    std::fprintf(stderr,
                 "ct_generate: %llu lanes took the complete formulas, not 6\n",
                 static_cast<unsigned long long>(fallbacks));
    return false;
  }
  std::printf("ct_generate: 6 lanes through the complete formulas\n");
  return true;
}

bool random_secret() {
  util::Secret<std::array<std::uint8_t, 32>> x;
  crypto::random::os_fill(*x);
  (*x)[31] &= 0x0F;
  (*x)[0] |= 1;  // never zero; prove_and_check marks all of x secret again
  return prove_and_check(std::move(x), "random secret");
}

bool top_bit_secret() {
  util::Secret<std::array<std::uint8_t, 32>> top;
  (*top)[31] = 0x08;  // 2^251
  return prove_and_check(std::move(top), "secret 2^251");
}

struct Case {
  const char* name;
  bool (*run)();
  bool lanes;  // calls the vector lanes' kernels itself: MemorySanitizer only
};

constexpr Case kCases[] = {
    {"generation, random secret", random_secret, false},
    {"generation, secret 2^251", top_bit_secret, false},
    {"the C interface", ct::capi_prove_and_check, false},
    {"the C interface's secret functions", ct::capi_secret_functions, false},
    {"proofsmith's draw and key file", ct::proofsmith_draw_and_key, false},
    {"offset-point lanes", offset_point_lanes, false},
    {"util::ct", ct::util_ct_primitives, false},
    {"Ed25519 primitives", ct::ed25519_primitives, false},
    {"secp256k1 primitives", ct::secp256k1_primitives, false},
#if QUORV_LANES
    {"Ed25519 lane kernels", ct::ed25519_lane_kernels, true},
    {"secp256k1 lane kernels", ct::secp256k1_lane_kernels, true},
#endif
};

}  // namespace

int main() {
  // A report ends the process at once: what was printed before must be out.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
#if defined(QUORV_CT_MSAN)
  // The vector lanes wherever the processor has them: generation and the C
  // interface take them as the programs would, and the lane cases run.
  util::cpu::force_portable(false);
  const bool lanes = util::cpu::vector_lanes_enabled();
  std::printf(
      "ct_generate: MemorySanitizer, vector lanes %s\n",
      lanes ? "on"
            : "not available (no AVX-512 IFMA in this processor or build)");
#else
  // valgrind runs no AVX-512 code (its CPU has none): the portable path.
  const bool lanes = false;
  std::printf("ct_generate: valgrind memcheck, portable path\n");
  // Where libsecp256k1 sits: scripts/ct-check names the library's own
  // branches that it allows by their offsets in it.
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&secp256k1_ecdsa_sign), &info) != 0 &&
      info.dli_fbase != nullptr)
    std::printf("ct_generate: libsecp256k1 loaded at %p\n", info.dli_fbase);
#endif
  bool ok = true;
  for (const Case& c : kCases) {
    if (c.lanes && !lanes) {
      std::printf("ct_generate: %s: not run here (lanes)\n", c.name);
      continue;
    }
    ok = c.run() && ok;
  }
  return ok ? 0 : 1;
}
