// The constant-time harness: run under valgrind memcheck (scripts/ct-check),
// it marks the secret x and, through util/ct_check.h in the random sources,
// every blinding and nonce as undefined memory, and generates proofs. Memcheck
// then reports every conditional jump or memory index that depends on a
// secret. The library declassifies only what is public by design; each such
// call says why where it is made.
//
// Two secrets: a random one (both bit values all along the ring signatures)
// and 2^251 (only the top bit set). Each proof is checked afterwards, so a
// harness that silently stopped proving would fail too.
#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <utility>

#include "crypto/dleq/proof.h"
#include "crypto/dleq/proof_codec.h"
#include "crypto/ed25519/point.h"
#include "crypto/random/os.h"
#include "crypto/secp256k1/point.h"
#include "ct_capi.h"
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
      crypto::secp256k1::sum_vartime(decoded->secp_commitments);
  if (secp_key.is_infinity() || !decoded->verify(ed_key, *secp_key.point())) {
    std::fprintf(stderr, "ct_generate: %s: the proof does not verify\n", name);
    return false;
  }
  std::printf("ct_generate: %s: proof generated and verified\n", name);
  return true;
}

}  // namespace

int main() {
  util::Secret<std::array<std::uint8_t, 32>> x;
  crypto::random::os_fill(*x);
  (*x)[31] &= 0x0F;
  (*x)[0] |= 1;  // never zero
  bool ok = prove_and_check(std::move(x), "random secret");

  util::Secret<std::array<std::uint8_t, 32>> top;
  (*top)[31] = 0x08;  // 2^251
  ok = prove_and_check(std::move(top), "secret 2^251") && ok;
  ok = ct::capi_prove_and_check() && ok;
  return ok ? 0 : 1;
}
