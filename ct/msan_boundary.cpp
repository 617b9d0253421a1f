// SPDX-License-Identifier: MIT
// The boundary between our instrumented code and the libraries that
// MemorySanitizer does not see (libsodium and libsecp256k1 are Debian's
// uninstrumented builds), for the ct-msan build of the constant-time harness.
//
// MemorySanitizer follows secret-ness (poisoned shadow) only through code it
// compiled. Memory that an uninstrumented function writes keeps whatever
// shadow it had, so its outputs would be wrongly public (a secret lost) or
// wrongly secret (stale shadow of an earlier secret in the same place). Every
// call our code makes into those libraries is therefore redirected here at
// link time (ld --wrap, ct/CMakeLists.txt): the wrapper calls the library and
// then marks each output secret exactly when one of its inputs was, as
// instrumented code would have. What the libraries do inside with a secret is
// the valgrind check's part (it runs the whole program, libraries included).
//
// Callbacks that the libraries make into our code (the ECDSA nonce function,
// the ECDH hash function) go through a trampoline built without the
// sanitizer: an uninstrumented caller leaves the argument shadows of the
// previous instrumented call behind, and the trampoline passes clean ones,
// with the library's buffers marked as their sources dictate.
//
// scripts/ct-check fails when the binary calls a function of either library
// that has no wrapper here (a new boundary nobody marked).
#include <sanitizer/msan_interface.h>
#include <secp256k1.h>
#include <secp256k1_ecdh.h>
#include <sodium/core.h>
#include <sodium/crypto_core_ed25519.h>
#include <sodium/crypto_hash_sha256.h>
#include <sodium/crypto_stream_chacha20.h>
#include <sodium/utils.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace {

struct Span {
  const void* data;
  std::size_t size;
};

// True when any byte of any span is secret (poisoned).
bool any_secret(std::initializer_list<Span> inputs) {
  for (const Span& s : inputs)
    if (s.data != nullptr && s.size != 0 &&
        __msan_test_shadow(s.data, s.size) != -1)
      return true;
  return false;
}

// All of the output secret or all of it public.
void mark(void* out, std::size_t size, bool secret) {
  if (out == nullptr || size == 0) return;
  if (secret)
    __msan_poison(out, size);
  else
    __msan_unpoison(out, size);
}

// An int result, secret when its inputs were.
int result(int r, bool secret) {
  mark(&r, sizeof r, secret);
  return r;
}

constexpr std::size_t kPubkey = sizeof(secp256k1_pubkey);
constexpr std::size_t kSignature = sizeof(secp256k1_ecdsa_signature);

}  // namespace

extern "C" {

// ---- libsodium -----------------------------------------------------------

decltype(crypto_core_ed25519_scalar_add) __real_crypto_core_ed25519_scalar_add;
decltype(crypto_core_ed25519_scalar_sub) __real_crypto_core_ed25519_scalar_sub;
decltype(crypto_core_ed25519_scalar_mul) __real_crypto_core_ed25519_scalar_mul;
decltype(crypto_core_ed25519_scalar_negate)
    __real_crypto_core_ed25519_scalar_negate;
decltype(crypto_core_ed25519_scalar_reduce)
    __real_crypto_core_ed25519_scalar_reduce;
decltype(crypto_hash_sha256) __real_crypto_hash_sha256;
decltype(crypto_hash_sha256_init) __real_crypto_hash_sha256_init;
decltype(crypto_hash_sha256_update) __real_crypto_hash_sha256_update;
decltype(crypto_hash_sha256_final) __real_crypto_hash_sha256_final;
decltype(crypto_stream_chacha20) __real_crypto_stream_chacha20;
decltype(crypto_stream_chacha20_xor_ic) __real_crypto_stream_chacha20_xor_ic;
decltype(sodium_is_zero) __real_sodium_is_zero;
decltype(sodium_memzero) __real_sodium_memzero;

void __wrap_crypto_core_ed25519_scalar_add(unsigned char* z,
                                           const unsigned char* x,
                                           const unsigned char* y) {
  const bool s = any_secret({{x, 32}, {y, 32}});
  __real_crypto_core_ed25519_scalar_add(z, x, y);
  mark(z, 32, s);
}

void __wrap_crypto_core_ed25519_scalar_sub(unsigned char* z,
                                           const unsigned char* x,
                                           const unsigned char* y) {
  const bool s = any_secret({{x, 32}, {y, 32}});
  __real_crypto_core_ed25519_scalar_sub(z, x, y);
  mark(z, 32, s);
}

void __wrap_crypto_core_ed25519_scalar_mul(unsigned char* z,
                                           const unsigned char* x,
                                           const unsigned char* y) {
  const bool s = any_secret({{x, 32}, {y, 32}});
  __real_crypto_core_ed25519_scalar_mul(z, x, y);
  mark(z, 32, s);
}

void __wrap_crypto_core_ed25519_scalar_negate(unsigned char* neg,
                                              const unsigned char* x) {
  const bool s = any_secret({{x, 32}});
  __real_crypto_core_ed25519_scalar_negate(neg, x);
  mark(neg, 32, s);
}

void __wrap_crypto_core_ed25519_scalar_reduce(unsigned char* r,
                                              const unsigned char* x) {
  const bool s = any_secret({{x, 64}});
  __real_crypto_core_ed25519_scalar_reduce(r, x);
  mark(r, 32, s);
}

int __wrap_crypto_hash_sha256(unsigned char* out, const unsigned char* in,
                              unsigned long long inlen) {
  const bool s = any_secret({{in, static_cast<std::size_t>(inlen)}});
  const int r = __real_crypto_hash_sha256(out, in, inlen);
  mark(out, crypto_hash_sha256_BYTES, s);
  return r;
}

int __wrap_crypto_hash_sha256_init(crypto_hash_sha256_state* state) {
  const int r = __real_crypto_hash_sha256_init(state);
  mark(state, sizeof *state, false);
  return r;
}

int __wrap_crypto_hash_sha256_update(crypto_hash_sha256_state* state,
                                     const unsigned char* in,
                                     unsigned long long inlen) {
  const bool s = any_secret(
      {{state, sizeof *state}, {in, static_cast<std::size_t>(inlen)}});
  const int r = __real_crypto_hash_sha256_update(state, in, inlen);
  mark(state, sizeof *state, s);
  return r;
}

int __wrap_crypto_hash_sha256_final(crypto_hash_sha256_state* state,
                                    unsigned char* out) {
  const bool s = any_secret({{state, sizeof *state}});
  const int r = __real_crypto_hash_sha256_final(state, out);
  mark(out, crypto_hash_sha256_BYTES, s);
  mark(state, sizeof *state, false);  // wiped by the library
  return r;
}

int __wrap_crypto_stream_chacha20(unsigned char* c, unsigned long long clen,
                                  const unsigned char* n,
                                  const unsigned char* k) {
  const bool s = any_secret({{n, crypto_stream_chacha20_NONCEBYTES},
                             {k, crypto_stream_chacha20_KEYBYTES}});
  const int r = __real_crypto_stream_chacha20(c, clen, n, k);
  mark(c, static_cast<std::size_t>(clen), s);
  return r;
}

int __wrap_crypto_stream_chacha20_xor_ic(
    unsigned char* c, const unsigned char* m, unsigned long long mlen,
    const unsigned char* n, std::uint64_t ic, const unsigned char* k) {
  const bool s = any_secret({{m, static_cast<std::size_t>(mlen)},
                             {n, crypto_stream_chacha20_NONCEBYTES},
                             {k, crypto_stream_chacha20_KEYBYTES},
                             {&ic, sizeof ic}});
  const int r = __real_crypto_stream_chacha20_xor_ic(c, m, mlen, n, ic, k);
  mark(c, static_cast<std::size_t>(mlen), s);
  return r;
}

int __wrap_sodium_is_zero(const unsigned char* n, const size_t nlen) {
  const bool s = any_secret({{n, nlen}});
  return result(__real_sodium_is_zero(n, nlen), s);
}

void __wrap_sodium_memzero(void* const pnt, const size_t len) {
  __real_sodium_memzero(pnt, len);
  mark(pnt, len, false);  // zeros are public
}

// ---- libsecp256k1 --------------------------------------------------------
// The contexts are opaque to our code (it never reads them), so the
// functions that only set up a context need no wrapper.

decltype(secp256k1_ec_pubkey_combine) __real_secp256k1_ec_pubkey_combine;
decltype(secp256k1_ec_pubkey_create) __real_secp256k1_ec_pubkey_create;
decltype(secp256k1_ec_pubkey_parse) __real_secp256k1_ec_pubkey_parse;
decltype(secp256k1_ec_pubkey_serialize) __real_secp256k1_ec_pubkey_serialize;
decltype(secp256k1_ec_pubkey_tweak_mul) __real_secp256k1_ec_pubkey_tweak_mul;
decltype(secp256k1_ecdh) __real_secp256k1_ecdh;
decltype(secp256k1_ecdsa_sign) __real_secp256k1_ecdsa_sign;
decltype(secp256k1_ecdsa_signature_normalize)
    __real_secp256k1_ecdsa_signature_normalize;
decltype(secp256k1_ecdsa_signature_parse_compact)
    __real_secp256k1_ecdsa_signature_parse_compact;
decltype(secp256k1_ecdsa_signature_serialize_compact)
    __real_secp256k1_ecdsa_signature_serialize_compact;
decltype(secp256k1_ecdsa_verify) __real_secp256k1_ecdsa_verify;

}  // extern "C"

namespace {

struct NonceCall {
  secp256k1_nonce_function fn;
  void* data;
  const unsigned char* key;
  bool secret_key, secret_msg;
};

// The library's arguments, passed on with clean shadows; its key and message
// buffers marked as the caller's were (its nonce buffer is then written by
// our instrumented callback, which marks it itself).
__attribute__((no_sanitize("memory"))) int nonce_trampoline(
    unsigned char* nonce32, const unsigned char* msg32,
    const unsigned char* key32, const unsigned char* algo16, void* data,
    unsigned int attempt) {
  auto* call = static_cast<NonceCall*>(data);
  mark(const_cast<unsigned char*>(key32), 32, call->secret_key);
  mark(const_cast<unsigned char*>(msg32), 32, call->secret_msg);
  if (call->fn == nullptr) return 0;
  return call->fn(nonce32, msg32, key32, algo16, call->data, attempt);
}

struct EcdhCall {
  secp256k1_ecdh_hash_function fn;
  void* data;
  bool secret;
};

__attribute__((no_sanitize("memory"))) int ecdh_trampoline(
    unsigned char* output, const unsigned char* x32, const unsigned char* y32,
    void* data) {
  auto* call = static_cast<EcdhCall*>(data);
  // The coordinates of the product: secret when the scalar (or the point)
  // was.
  mark(const_cast<unsigned char*>(x32), 32, call->secret);
  mark(const_cast<unsigned char*>(y32), 32, call->secret);
  return call->fn(output, x32, y32, call->data);
}

}  // namespace

extern "C" {

int __wrap_secp256k1_ec_pubkey_combine(const secp256k1_context* ctx,
                                       secp256k1_pubkey* out,
                                       const secp256k1_pubkey* const* ins,
                                       size_t n) {
  bool s = false;
  for (size_t i = 0; i < n; ++i) s = s || any_secret({{ins[i], kPubkey}});
  const int r = __real_secp256k1_ec_pubkey_combine(ctx, out, ins, n);
  mark(out, kPubkey, s);
  return result(r, s);
}

int __wrap_secp256k1_ec_pubkey_create(const secp256k1_context* ctx,
                                      secp256k1_pubkey* pubkey,
                                      const unsigned char* seckey) {
  const bool s = any_secret({{seckey, 32}});
  const int r = __real_secp256k1_ec_pubkey_create(ctx, pubkey, seckey);
  mark(pubkey, kPubkey, s);
  return result(r, s);
}

int __wrap_secp256k1_ec_pubkey_parse(const secp256k1_context* ctx,
                                     secp256k1_pubkey* pubkey,
                                     const unsigned char* input,
                                     size_t inputlen) {
  const bool s = any_secret({{input, inputlen}});
  const int r = __real_secp256k1_ec_pubkey_parse(ctx, pubkey, input, inputlen);
  mark(pubkey, kPubkey, s);
  return result(r, s);
}

int __wrap_secp256k1_ec_pubkey_serialize(const secp256k1_context* ctx,
                                         unsigned char* output,
                                         size_t* outputlen,
                                         const secp256k1_pubkey* pubkey,
                                         unsigned int flags) {
  const bool s = any_secret({{pubkey, kPubkey}});
  const int r = __real_secp256k1_ec_pubkey_serialize(ctx, output, outputlen,
                                                     pubkey, flags);
  mark(outputlen, sizeof *outputlen, false);
  mark(output, *outputlen, s);
  return result(r, s);
}

int __wrap_secp256k1_ec_pubkey_tweak_mul(const secp256k1_context* ctx,
                                         secp256k1_pubkey* pubkey,
                                         const unsigned char* tweak32) {
  const bool s = any_secret({{pubkey, kPubkey}, {tweak32, 32}});
  const int r = __real_secp256k1_ec_pubkey_tweak_mul(ctx, pubkey, tweak32);
  mark(pubkey, kPubkey, s);
  return result(r, s);
}

int __wrap_secp256k1_ecdh(const secp256k1_context* ctx, unsigned char* output,
                          const secp256k1_pubkey* pubkey,
                          const unsigned char* seckey,
                          secp256k1_ecdh_hash_function hashfp, void* data) {
  EcdhCall call{
      hashfp != nullptr ? hashfp : secp256k1_ecdh_hash_function_default, data,
      any_secret({{pubkey, kPubkey}, {seckey, 32}})};
  const int r = __real_secp256k1_ecdh(ctx, output, pubkey, seckey,
                                      ecdh_trampoline, &call);
  return result(r, call.secret);
}

int __wrap_secp256k1_ecdsa_sign(const secp256k1_context* ctx,
                                secp256k1_ecdsa_signature* sig,
                                const unsigned char* msghash32,
                                const unsigned char* seckey,
                                secp256k1_nonce_function noncefp,
                                const void* ndata) {
  NonceCall call{
      noncefp != nullptr ? noncefp : secp256k1_nonce_function_default,
      const_cast<void*>(ndata), seckey, any_secret({{seckey, 32}}),
      any_secret({{msghash32, 32}})};
  const int r = __real_secp256k1_ecdsa_sign(ctx, sig, msghash32, seckey,
                                            nonce_trampoline, &call);
  // The signature depends on the key, the message and the nonce data.
  const bool s =
      call.secret_key || call.secret_msg ||
      (ndata != nullptr && noncefp != nullptr ? any_secret({{ndata, 32}})
                                              : false);
  mark(sig, kSignature, s);
  return result(r, s);
}

int __wrap_secp256k1_ecdsa_signature_normalize(
    const secp256k1_context* ctx, secp256k1_ecdsa_signature* out,
    const secp256k1_ecdsa_signature* in) {
  const bool s = any_secret({{in, kSignature}});
  const int r = __real_secp256k1_ecdsa_signature_normalize(ctx, out, in);
  mark(out, kSignature, s);
  return result(r, s);
}

int __wrap_secp256k1_ecdsa_signature_parse_compact(
    const secp256k1_context* ctx, secp256k1_ecdsa_signature* sig,
    const unsigned char* input64) {
  const bool s = any_secret({{input64, 64}});
  const int r =
      __real_secp256k1_ecdsa_signature_parse_compact(ctx, sig, input64);
  mark(sig, kSignature, s);
  return result(r, s);
}

int __wrap_secp256k1_ecdsa_signature_serialize_compact(
    const secp256k1_context* ctx, unsigned char* output64,
    const secp256k1_ecdsa_signature* sig) {
  const bool s = any_secret({{sig, kSignature}});
  const int r =
      __real_secp256k1_ecdsa_signature_serialize_compact(ctx, output64, sig);
  mark(output64, 64, s);
  return result(r, s);
}

int __wrap_secp256k1_ecdsa_verify(const secp256k1_context* ctx,
                                  const secp256k1_ecdsa_signature* sig,
                                  const unsigned char* msghash32,
                                  const secp256k1_pubkey* pubkey) {
  const bool s =
      any_secret({{sig, kSignature}, {msghash32, 32}, {pubkey, kPubkey}});
  return result(__real_secp256k1_ecdsa_verify(ctx, sig, msghash32, pubkey), s);
}

}  // extern "C"
