#include "crypto/secp256k1/context.h"

#include <sodium/utils.h>

#include <array>
#include <string>

#include "crypto/random/os.h"
#include "diagnostics/fatal.h"

namespace crypto::secp256k1::detail {
namespace {

// A misuse of libsecp256k1 is a bug of ours: stop rather than continue with
// whatever the call returned.
void illegal_argument(const char* message, void*) {
  diagnostics::panic(std::string("libsecp256k1: illegal argument: ") + message);
}

void internal_error(const char* message, void*) {
  diagnostics::panic(std::string("libsecp256k1: internal error: ") + message);
}

secp256k1_context* create() {
  secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
  diagnostics::expect(ctx != nullptr, "libsecp256k1: no context");
  secp256k1_context_set_illegal_callback(ctx, illegal_argument, nullptr);
  secp256k1_context_set_error_callback(ctx, internal_error, nullptr);
  std::array<std::uint8_t, 32> seed;
  crypto::random::os_fill(seed);
  const int randomized = secp256k1_context_randomize(ctx, seed.data());
  sodium_memzero(seed.data(), seed.size());
  diagnostics::expect(randomized == 1,
                      "libsecp256k1: context randomisation failed");
  return ctx;
}

}  // namespace

const secp256k1_context* context() {
  static const secp256k1_context* const ctx = create();
  return ctx;
}

Ge ge_from_point(const Point& p) {
  const secp256k1_pubkey pk = PointAccess::pubkey(p);
  std::array<std::uint8_t, 65> full;
  std::size_t len = full.size();
  const int ok = secp256k1_ec_pubkey_serialize(context(), full.data(), &len,
                                               &pk, SECP256K1_EC_UNCOMPRESSED);
  diagnostics::expect(ok == 1 && len == full.size(),
                      "libsecp256k1: serialisation failed");
  Ge r;
  // libsecp256k1 writes canonical coordinates, below p.
  (void)fe_set_b32(r.x, full.data() + 1);
  (void)fe_set_b32(r.y, full.data() + 33);
  r.infinity = false;
  return r;
}

Point point_from_ge_vartime(const Ge& g) {
  std::array<std::uint8_t, 65> full;
  full[0] = 0x04;
  fe_get_b32(full.data() + 1, g.x);
  fe_get_b32(full.data() + 33, g.y);
  secp256k1_pubkey pk;
  const int ok =
      secp256k1_ec_pubkey_parse(context(), &pk, full.data(), full.size());
  diagnostics::expect(ok == 1, "secp256k1 point not on the curve");
  return PointAccess::point(pk);
}

}  // namespace crypto::secp256k1::detail
