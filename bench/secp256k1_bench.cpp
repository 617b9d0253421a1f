// secp256k1 layer: the multiplications, sums, codecs and ECDSA, with plain
// libsecp256k1 verification for comparison.
#include <benchmark/benchmark.h>
#include <secp256k1.h>

#include <vector>

#include "crypto/random/thread_rng.h"
#include "crypto/secp256k1/batch/batch.h"
#include "crypto/secp256k1/batch_ct.h"
#include "crypto/secp256k1/ecdsa.h"
#include "crypto/secp256k1/field.h"
#include "crypto/secp256k1/group.h"
#include "crypto/secp256k1/point.h"
#include "crypto/secp256k1/scalar.h"
#include "crypto/secp256k1/vector/group.h"
#include "util/cpu.h"

namespace {

using namespace crypto::secp256k1;

// Times scalar, point, field and ECDSA operations on secp256k1: first one at a time, then batches
// of 252 products, then the field kernels on up to 256 elements. Operands are random, drawn anew
// on each call of a benchmark function and prepared before the timed loop. Where the two paths are
// compared through an argument, PathScope must be the first object in the function, so that tables
// and inputs are built on the path being timed. Benchmarks that call the vector kernels directly
// test the processor first.
NonZeroScalar random_nonzero() {
  while (true) {
    std::array<std::uint8_t, 32> b;
    crypto::random::thread_rng().fill(b);
    // from gives nothing for zero, so the loop draws again; with 256 random bits that practically
    // never happens.
    if (auto k = NonZeroScalar::from(Scalar::from_bytes_reduced(b))) return *k;
  }
}

void BM_MulBase(benchmark::State& state) {
  const NonZeroScalar k = random_nonzero();
  for (auto _ : state) benchmark::DoNotOptimize(mul_base(k));
}
BENCHMARK(BM_MulBase);

void BM_MulConstantTime(benchmark::State& state) {
  const Scalar k = random_nonzero().scalar();
  const Point p = mul_base(random_nonzero());
  for (auto _ : state) benchmark::DoNotOptimize(mul(k, p));
}
BENCHMARK(BM_MulConstantTime);

void BM_MulVartime(benchmark::State& state) {
  const Scalar k = random_nonzero().scalar();
  const Point p = mul_base(random_nonzero());
  for (auto _ : state) benchmark::DoNotOptimize(mul_vartime(k, p));
}
BENCHMARK(BM_MulVartime);

void BM_SumVartime(benchmark::State& state) {
  std::vector<Point> points;
  for (std::int64_t i = 0; i < state.range(0); ++i)
    points.push_back(mul_base(random_nonzero()));
  for (auto _ : state) benchmark::DoNotOptimize(sum_vartime(points));
}
BENCHMARK(BM_SumVartime)->Arg(2)->Arg(33);

void BM_AddPoints(benchmark::State& state) {
  const MaybePoint p = mul_base(random_nonzero());
  const Point q = mul_base(random_nonzero());
  for (auto _ : state) benchmark::DoNotOptimize(p + q);
}
BENCHMARK(BM_AddPoints);

void BM_ParseCompressed(benchmark::State& state) {
  const auto bytes = mul_base(random_nonzero()).serialize_compressed();
  for (auto _ : state)
    benchmark::DoNotOptimize(Point::parse_compressed_vartime(bytes));
}
BENCHMARK(BM_ParseCompressed);

void BM_SerializeCompressed(benchmark::State& state) {
  const Point p = mul_base(random_nonzero());
  for (auto _ : state) benchmark::DoNotOptimize(p.serialize_compressed());
}
BENCHMARK(BM_SerializeCompressed);

void BM_ScalarMul(benchmark::State& state) {
  Scalar a = random_nonzero().scalar();
  const Scalar b = random_nonzero().scalar();
  for (auto _ : state) {
    // Each product feeds the next, which measures latency. The order is prime and both factors
    // start nonzero, so the chain never falls to zero.
    a = a * b;
    benchmark::DoNotOptimize(a);
  }
}
BENCHMARK(BM_ScalarMul);

void BM_EcdsaSign(benchmark::State& state) {
  const NonZeroScalar key = random_nonzero();
  std::array<std::uint8_t, 32> hash;
  crypto::random::thread_rng().fill(hash);
  for (auto _ : state) benchmark::DoNotOptimize(ecdsa_sign(hash, key));
}
BENCHMARK(BM_EcdsaSign);

void BM_EcdsaVerify(benchmark::State& state) {
  const NonZeroScalar key = random_nonzero();
  const Point pub = mul_base(key);
  std::array<std::uint8_t, 32> hash;
  crypto::random::thread_rng().fill(hash);
  // A valid signature, so ecdsa_verify does its full work rather than rejecting early.
  const Signature sig = ecdsa_sign(hash, key);
  for (auto _ : state) benchmark::DoNotOptimize(ecdsa_verify(sig, hash, pub));
}
BENCHMARK(BM_EcdsaVerify);

// The same verification straight through libsecp256k1, without our
// conversions and high-s normalisation.
void BM_PlainLibsecp256k1Verify(benchmark::State& state) {
  secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
  const NonZeroScalar key = random_nonzero();
  std::array<std::uint8_t, 32> hash;
  crypto::random::thread_rng().fill(hash);
  const Signature sig = ecdsa_sign(hash, key);
  std::array<std::uint8_t, 64> compact;
  const auto r = sig.r.to_bytes(), s = sig.s.to_bytes();
  // The compact form is r in bytes 0 to 31 followed by s in bytes 32 to 63, both big-endian.
  std::copy(r.begin(), r.end(), compact.begin());
  std::copy(s.begin(), s.end(), compact.begin() + 32);
  secp256k1_ecdsa_signature raw;
  const auto pub_bytes = mul_base(key).serialize_compressed();
  secp256k1_pubkey pk;
  // Parsing into the library's own forms happens once here, so the loop times
  // secp256k1_ecdsa_verify alone.
  if (secp256k1_ecdsa_signature_parse_compact(ctx, &raw, compact.data()) != 1 ||
      secp256k1_ec_pubkey_parse(ctx, &pk, pub_bytes.data(), pub_bytes.size()) !=
          1) {
    state.SkipWithError("setup failed");
    return;
  }
  for (auto _ : state)
    benchmark::DoNotOptimize(
        secp256k1_ecdsa_verify(ctx, &raw, hash.data(), &pk));
  secp256k1_context_destroy(ctx);
}
BENCHMARK(BM_PlainLibsecp256k1Verify);

// The batch multipliers of batch_ct.h and batch_vartime.h, per product, in
// batches of 252 (one per bit of a proof).
constexpr std::size_t kBatch = 252;

std::vector<Scalar> random_scalars(std::size_t n) {
  std::vector<Scalar> s;
  for (std::size_t i = 0; i < n; ++i) s.push_back(random_nonzero().scalar());
  return s;
}

std::vector<Point> random_points(std::size_t n) {
  std::vector<Point> p;
  for (std::size_t i = 0; i < n; ++i) p.push_back(mul_base(random_nonzero()));
  return p;
}

void per_product(benchmark::State& state) {
  // Counts products: 4 iterations are 4 x 252 = 1008 items. The time column still covers a whole
  // batch.
  state.SetItemsProcessed(state.iterations() *
                          static_cast<std::int64_t>(kBatch));
}

void BM_CtMulBatch(benchmark::State& state) {
  const FixedBaseCt table(mul_base(random_nonzero()));
  const auto a = random_scalars(kBatch);
  std::vector<CtProduct> out(kBatch);
  for (auto _ : state) {
    mul_batch(table, a, out);
    benchmark::DoNotOptimize(out.data());
  }
  per_product(state);
}
BENCHMARK(BM_CtMulBatch)->Unit(benchmark::kMicrosecond);

void BM_CtMul2Batch(benchmark::State& state) {
  const FixedBaseCt ta(mul_base(random_nonzero())), tb(Point::generator());
  const auto a = random_scalars(kBatch), b = random_scalars(kBatch);
  std::vector<CtProduct> out(kBatch);
  for (auto _ : state) {
    mul2_batch(ta, a, tb, b, out);
    benchmark::DoNotOptimize(out.data());
  }
  per_product(state);
}
BENCHMARK(BM_CtMul2Batch)->Unit(benchmark::kMicrosecond);

void BM_CtMulAddBatch(benchmark::State& state) {
  const FixedBaseCt table(mul_base(random_nonzero()));
  const auto a = random_scalars(kBatch);
  const auto w = random_points(kBatch);
  std::vector<std::uint8_t> add(kBatch, 1);
  std::vector<CtProduct> out(kBatch);
  for (auto _ : state) {
    mul_add_batch(table, a, w, add, out);
    benchmark::DoNotOptimize(out.data());
  }
  per_product(state);
}
BENCHMARK(BM_CtMulAddBatch)->Unit(benchmark::kMicrosecond);

// Arg 0: the portable path; 1: the vector lanes (skipped where the
// processor has no IFMA). Restores the automatic choice when it ends.
class PathScope {
 public:
  // A constructor cannot return from its caller, so on a processor without IFMA the benchmark body
  // still runs its set-up; the error, being set before the loop, then makes the loop run zero
  // times.
  explicit PathScope(benchmark::State& state) {
    const bool lanes = state.range(0) != 0;
    if (lanes && !util::cpu::has_avx512_ifma())
      state.SkipWithError("no AVX-512 IFMA on this processor");
    // Argument 1 does not force the lanes: it lifts the forcing and relies on the automatic choice
    // taking them where they exist.
    util::cpu::force_portable(!lanes);
    state.SetLabel(lanes ? "lanes" : "portable");
  }
  // Sets false rather than the earlier value, so scopes must not nest: an inner one would end the
  // outer one's forcing.
  ~PathScope() { util::cpu::force_portable(false); }
  // A copy would lift the forcing when it was destroyed, while the original was still timing.
  PathScope(const PathScope&) = delete;
  PathScope& operator=(const PathScope&) = delete;
};

void BM_LincombVartime(benchmark::State& state) {
  // Declared first, so the tables below are built on the chosen path, and destroyed last, after
  // they are gone.
  const PathScope path(state);
  const FixedBaseBatchVartime ta(mul_base(random_nonzero()));
  const auto pts = random_points(kBatch);
  // Built before the loop, so the figure is the combination alone; BM_PointTablesBuild times this
  // part.
  const PointTablesBatchVartime tp(pts);
  const auto a = random_scalars(kBatch), c = random_scalars(kBatch);
  std::vector<std::optional<Compressed>> out(kBatch);
  for (auto _ : state) {
    lincomb_batch_vartime(ta, a, tp, c, out);
    benchmark::DoNotOptimize(out.data());
  }
  per_product(state);
}
BENCHMARK(BM_LincombVartime)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_Lincomb3Vartime(benchmark::State& state) {
  const PathScope path(state);
  const FixedBaseBatchVartime ta(mul_base(random_nonzero())),
      tb(Point::generator());
  const auto pts = random_points(kBatch);
  const PointTablesBatchVartime tp(pts);
  const auto a = random_scalars(kBatch), b = random_scalars(kBatch),
             c = random_scalars(kBatch);
  std::vector<std::optional<Compressed>> out(kBatch);
  for (auto _ : state) {
    // Result k combines a[k] on ta's point, b[k] on the generator and c[k] on pts[k].
    lincomb_batch_vartime(ta, a, tb, b, tp, c, out);
    benchmark::DoNotOptimize(out.data());
  }
  per_product(state);
}
BENCHMARK(BM_Lincomb3Vartime)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ParseCompressedAll(benchmark::State& state) {
  const PathScope path(state);
  std::vector<std::array<std::uint8_t, 33>> bytes;
  // The vector that random_points returns lives until the loop ends, so p stays valid.
  for (const Point& p : random_points(kBatch))
    bytes.push_back(p.serialize_compressed());
  std::vector<std::optional<Point>> out(kBatch);
  for (auto _ : state) {
    parse_compressed_batch_vartime(bytes, out);
    benchmark::DoNotOptimize(out.data());
  }
  per_product(state);
}
BENCHMARK(BM_ParseCompressedAll)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_PointTablesBuild(benchmark::State& state) {
  const PathScope path(state);
  const auto pts = random_points(kBatch);
  for (auto _ : state) {
    PointTablesBatchVartime tp(pts);
    // Handing over the address keeps the construction from being dropped as unused; tp is also
    // destroyed in each iteration, so its release is timed.
    benchmark::DoNotOptimize(&tp);
  }
  per_product(state);
}
BENCHMARK(BM_PointTablesBuild)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_FixedBaseCtBuild(benchmark::State& state) {
  const Point p = mul_base(random_nonzero());
  for (auto _ : state) {
    FixedBaseCt t(p);
    benchmark::DoNotOptimize(&t);
  }
}
BENCHMARK(BM_FixedBaseCtBuild)->Unit(benchmark::kMicrosecond);

void BM_FixedBaseVartimeBuild(benchmark::State& state) {
  const Point p = mul_base(random_nonzero());
  for (auto _ : state) {
    FixedBaseBatchVartime t(p);
    benchmark::DoNotOptimize(&t);
  }
}
BENCHMARK(BM_FixedBaseVartimeBuild)->Unit(benchmark::kMicrosecond);

// The field kernels per element: the portable code on eight interleaved
// chains, and the IFMA lanes (eight elements per operation), each over 32
// groups of eight (a batch of 252 products' worth).
namespace fe = crypto::secp256k1::detail;
namespace lanes = crypto::secp256k1::vector;
// 252 / 8 = 31.5, rounded up to whole groups: 32 x 8 = 256 elements.
constexpr std::size_t kGroups = 32;

std::vector<lanes::FeLanes> random_lanes() {
  std::vector<lanes::FeLanes> v(kGroups);
  // Raw random bytes go straight into the limbs, so each 64-bit word has to be cut down
  // afterwards: shifting by 12 leaves 52 bits and by 16 leaves 48, and 4 x 52 + 48 = 256 bits in
  // all. The value may lie above the field prime; it is not reduced here.
  crypto::random::thread_rng().fill(std::span(
      reinterpret_cast<std::uint8_t*>(v.data()), v.size() * sizeof v[0]));
  // Tight limbs: 52 bits, the top one 48.
  for (auto& f : v)
    for (std::size_t i = 0; i < 5; ++i)
      for (auto& w : f.n[i]) w >>= i < 4 ? 12 : 16;
  return v;
}

void per_element(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() *
                          static_cast<std::int64_t>(kGroups * lanes::kLanes));
}

void BM_SecpFieldMulPortable(benchmark::State& state) {
  std::vector<fe::Fe> a(kGroups * lanes::kLanes), b(a.size());
  const auto la = random_lanes(), lb = random_lanes();
  for (std::size_t k = 0; k < a.size(); ++k) {
    // Element k sits in group k / 8, lane k % 8: k = 19 is lane 3 of group 2. The literal 8 has to
    // agree with kLanes. The portable code thus starts from the same kind of limbs as the lanes.
    a[k] = lanes::fe_from_lane(la[k / 8], k % 8);
    b[k] = lanes::fe_from_lane(lb[k / 8], k % 8);
  }
  for (auto _ : state) {
    // Written back in place, so each element is a chain across iterations while the 256 within one
    // pass are independent.
    for (std::size_t k = 0; k < a.size(); ++k) fe::fe_mul(a[k], a[k], b[k]);
    benchmark::DoNotOptimize(a.data());
  }
  per_element(state);
}
BENCHMARK(BM_SecpFieldMulPortable);

void BM_SecpFieldSqrPortable(benchmark::State& state) {
  std::vector<fe::Fe> a(kGroups * lanes::kLanes);
  const auto la = random_lanes();
  for (std::size_t k = 0; k < a.size(); ++k)
    a[k] = lanes::fe_from_lane(la[k / 8], k % 8);
  for (auto _ : state) {
    for (fe::Fe& x : a) fe::fe_sqr(x, x);
    benchmark::DoNotOptimize(a.data());
  }
  per_element(state);
}
BENCHMARK(BM_SecpFieldSqrPortable);

// The one inversion of every batch round.
void BM_SecpFieldInvVartime(benchmark::State& state) {
  fe::Fe a = lanes::fe_from_lane(random_lanes()[0], 0);
  for (auto _ : state) {
    // Inverting in place makes the value alternate between an element and its inverse, so every
    // iteration has a real input and depends on the last.
    fe::fe_inv_vartime(a, a);
    benchmark::DoNotOptimize(&a);
  }
}
BENCHMARK(BM_SecpFieldInvVartime);

void BM_SecpFieldMulLanes(benchmark::State& state) {
  // mul_many is called directly, with no portable fallback chosen here, so the test has to come
  // first.
  if (!util::cpu::has_avx512_ifma()) {
    state.SkipWithError("no AVX-512 IFMA on this processor");
    return;
  }
  auto a = random_lanes();
  const auto b = random_lanes();
  for (auto _ : state) {
    lanes::mul_many(a.data(), a.data(), b.data(), kGroups);
    benchmark::DoNotOptimize(a.data());
  }
  per_element(state);
}
BENCHMARK(BM_SecpFieldMulLanes);

void BM_SecpFieldSqrLanes(benchmark::State& state) {
  if (!util::cpu::has_avx512_ifma()) {
    state.SkipWithError("no AVX-512 IFMA on this processor");
    return;
  }
  auto a = random_lanes();
  for (auto _ : state) {
    lanes::sqr_many(a.data(), a.data(), kGroups);
    benchmark::DoNotOptimize(a.data());
  }
  per_element(state);
}
BENCHMARK(BM_SecpFieldSqrLanes);

// One affine batch round of 256 lanes, all adding a fresh point (the
// accumulators move on each time, so no addition meets its own point).
void BM_SecpAffineRoundLanes(benchmark::State& state) {
  if (!util::cpu::has_avx512_ifma()) {
    state.SkipWithError("no AVX-512 IFMA on this processor");
    return;
  }
  constexpr std::size_t n = kGroups * lanes::kLanes;
  lanes::AffineLanes acc(n), addends(n);
  for (std::size_t k = 0; k < n; ++k) {
    // Accumulator and addend are separate random points, so they are practically never equal or
    // opposite.
    acc.set(k, fe::ge_from_point(mul_base(random_nonzero())));
    addends.set(k, fe::ge_from_point(mul_base(random_nonzero())));
  }
  // One byte per group of eight lanes, one bit per lane: 0xFF marks all eight and 0 marks none.
  const std::vector<std::uint8_t> none(kGroups, 0), all(kGroups, 0xFF);
  for (auto _ : state) {
    // acc is updated in place while the addends stay fixed: after i rounds lane k holds its start
    // plus i times its addend. Random starts make a meeting with the addend or its negative
    // practically impossible.
    lanes::lanes_round(acc, none.data(), all.data(), addends.x(), addends.y());
    benchmark::DoNotOptimize(&acc);
  }
  per_element(state);
}
BENCHMARK(BM_SecpAffineRoundLanes)->Unit(benchmark::kMicrosecond);

}  // namespace
