// SPDX-License-Identifier: MIT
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
#include "secp256k1_random.h"
#include "util/cpu.h"

namespace {

using namespace crypto::secp256k1;

using bench::random_nonzero;

void BM_MulBase(benchmark::State& state) {
  const NonZeroScalar k = random_nonzero();
  // The fixed-base case: the gap to BM_MulConstantTime is the benefit of knowing the point in
  // advance.
  for (auto _ : state) benchmark::DoNotOptimize(mul_base(k));
}
BENCHMARK(BM_MulBase);

void BM_MulConstantTime(benchmark::State& state) {
  const Scalar k = random_nonzero().scalar();
  // The group order is prime and both scalars are non-zero, so neither p nor k·p is the point at
  // infinity and the ordinary case is timed.
  const Point p = mul_base(random_nonzero());
  for (auto _ : state) benchmark::DoNotOptimize(mul(k, p));
}
BENCHMARK(BM_MulConstantTime);

void BM_MulVartime(benchmark::State& state) {
  const Scalar k = random_nonzero().scalar();
  const Point p = mul_base(random_nonzero());
  // Takes the same kind of operands as BM_MulConstantTime, so the difference is the price of
  // constant time.
  for (auto _ : state) benchmark::DoNotOptimize(mul_vartime(k, p));
}
BENCHMARK(BM_MulVartime);

void BM_SumVartime(benchmark::State& state) {
  std::vector<Point> points;
  // The argument is the number of points, 2 or 33. They are made before the loop, so their
  // multiplications are not timed.
  for (std::int64_t i = 0; i < state.range(0); ++i)
    points.push_back(mul_base(random_nonzero()));
  // The time is for the whole sum, with no item count set: at 33 points, divide by the 32
  // additions to compare with BM_AddPoints.
  for (auto _ : state) benchmark::DoNotOptimize(Batch::sum_vartime(points));
}
BENCHMARK(BM_SumVartime)->Arg(2)->Arg(33);

void BM_AddPoints(benchmark::State& state) {
  // The left operand is a MaybePoint, the type that can also hold infinity, as a running sum may.
  // Two independent random points are equal or opposite with negligible probability, so this times
  // a general addition.
  const MaybePoint p = mul_base(random_nonzero());
  const Point q = mul_base(random_nonzero());
  for (auto _ : state) benchmark::DoNotOptimize(p + q);
}
BENCHMARK(BM_AddPoints);

void BM_ParseCompressed(benchmark::State& state) {
  // A compressed key holds x and the parity of y, so parsing has to recover y from the curve
  // equation. The encoding is valid, so the successful route is timed.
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
    // Each product depends on the one before, which makes this a latency figure. Non-zero factors
    // modulo a prime never give zero, so the chain cannot collapse to a trivial operand.
    a = a * b;
    benchmark::DoNotOptimize(a);
  }
}
BENCHMARK(BM_ScalarMul);

void BM_EcdsaSign(benchmark::State& state) {
  const NonZeroScalar key = random_nonzero();
  std::array<std::uint8_t, 32> hash;
  // Random bytes take the place of a message digest, so no hashing of a message is included in the
  // timing.
  crypto::random::thread_rng().fill(hash);
  for (auto _ : state) benchmark::DoNotOptimize(ecdsa_sign(hash, key));
}
BENCHMARK(BM_EcdsaSign);

void BM_EcdsaVerify(benchmark::State& state) {
  const NonZeroScalar key = random_nonzero();
  // Derived from the signing key, so the signature matches and the timed check is one that
  // accepts.
  const Point pub = mul_base(key);
  std::array<std::uint8_t, 32> hash;
  crypto::random::thread_rng().fill(hash);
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
  // The compact form is r followed by s, 32 big-endian bytes each, so s starts at offset 32 and
  // the whole is 64 bytes.
  std::copy(r.begin(), r.end(), compact.begin());
  std::copy(s.begin(), s.end(), compact.begin() + 32);
  secp256k1_ecdsa_signature raw;
  const auto pub_bytes = mul_base(key).serialize_compressed();
  secp256k1_pubkey pk;
  // Both parsers return 1 on success. They run before the loop, so decoding the key and the
  // signature stays out of the figure.
  if (secp256k1_ecdsa_signature_parse_compact(ctx, &raw, compact.data()) != 1 ||
      secp256k1_ec_pubkey_parse(ctx, &pk, pub_bytes.data(), pub_bytes.size()) !=
          1) {
    state.SkipWithError("setup failed");
    return;
  }
  // libsecp256k1 accepts only the lower of the two possible s values, which is why the
  // normalisation mentioned above matters for signatures from elsewhere.
  for (auto _ : state)
    benchmark::DoNotOptimize(
        secp256k1_ecdsa_verify(ctx, &raw, hash.data(), &pk));
  secp256k1_context_destroy(ctx);
}
BENCHMARK(BM_PlainLibsecp256k1Verify);

// The batch multipliers of batch_ct.h and batch_vartime.h, per product, in
// batches of 252 (one per bit of a proof).
constexpr std::size_t kBatch = 252;

// The scalars are non-zero, so a batch has no trivial products in it.
std::vector<Scalar> random_scalars(std::size_t n) {
  std::vector<Scalar> s;
  for (std::size_t i = 0; i < n; ++i) s.push_back(random_nonzero().scalar());
  return s;
}

std::vector<Point> random_points(std::size_t n) {
  std::vector<Point> p;
  // One fixed-base multiplication per point, which is set-up work: callers do this before their
  // timed loop.
  for (std::size_t i = 0; i < n; ++i) p.push_back(mul_base(random_nonzero()));
  return p;
}

void per_product(benchmark::State& state) {
  // Called after the loop, when the iteration count is final. With 252 products per iteration, 10
  // iterations count as 2520 items, and the item rate is per product while the time column is per
  // batch.
  state.SetItemsProcessed(state.iterations() *
                          static_cast<std::int64_t>(kBatch));
}

// Arg 0: the portable path; 1: the vector lanes (skipped where the
// processor has no IFMA). Restores the automatic choice when it ends.
class PathScope {
 public:
  explicit PathScope(benchmark::State& state) {
    const bool lanes = state.range(0) != 0;
    // A constructor cannot return from the benchmark that owns it, so after this mark the body
    // carries on with its set-up. The timed loop then makes no iterations.
    if (lanes && !util::cpu::has_avx512_ifma())
      state.SkipWithError("no AVX-512 IFMA lanes in this processor or build");
    // The choice holds beyond this object, so a PathScope is declared first in a benchmark: tables
    // built after it use the chosen path too, and being destroyed last it outlives them.
    util::cpu::force_portable(!lanes);
    state.SetLabel(lanes ? "lanes" : "portable");
  }
  ~PathScope() { util::cpu::force_portable(false); }
  // A copy would restore the automatic path when it was destroyed, while the original was still in
  // use.
  PathScope(const PathScope&) = delete;
  PathScope& operator=(const PathScope&) = delete;
};

void BM_CtMulBatch(benchmark::State& state) {
  const PathScope path(state);
  // Built for a fresh random point under the path chosen above, but outside the loop, so only the
  // products are timed.
  const FixedBase table(mul_base(random_nonzero()), crypto::Tables::ct);
  const auto a = random_scalars(kBatch);
  std::vector<CtProduct> out(kBatch);
  for (auto _ : state) {
    Batch::mul_ct(table, a, out);
    benchmark::DoNotOptimize(out.data());
  }
  per_product(state);
}
BENCHMARK(BM_CtMulBatch)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_CtMul2Batch(benchmark::State& state) {
  const PathScope path(state);
  // Two bases, a random point and the generator. Each result combines one scalar from a and one
  // from b, so 504 scalars give 252 results, and the item rate counts results.
  const FixedBase ta(mul_base(random_nonzero()), crypto::Tables::ct),
      tb(Point::generator(), crypto::Tables::ct);
  const auto a = random_scalars(kBatch), b = random_scalars(kBatch);
  std::vector<CtProduct> out(kBatch);
  for (auto _ : state) {
    Batch::mul2_ct(ta, a, tb, b, out);
    benchmark::DoNotOptimize(out.data());
  }
  per_product(state);
}
BENCHMARK(BM_CtMul2Batch)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_CtMulAddBatch(benchmark::State& state) {
  const PathScope path(state);
  const FixedBase table(mul_base(random_nonzero()), crypto::Tables::ct);
  const auto a = random_scalars(kBatch);
  const auto w = random_points(kBatch);
  // One flag per product, all set, so the extra point is asked for in each of the 252 slots.
  std::vector<std::uint8_t> add(kBatch, 1);
  std::vector<CtProduct> out(kBatch);
  for (auto _ : state) {
    Batch::mul_add_ct(table, a, w, add, out);
    benchmark::DoNotOptimize(out.data());
  }
  per_product(state);
}
BENCHMARK(BM_CtMulAddBatch)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_LincombVartime(benchmark::State& state) {
  const PathScope path(state);
  const FixedBase ta(mul_base(random_nonzero()), crypto::Tables::vartime);
  const auto pts = random_points(kBatch);
  // Made once before the loop, so the figure covers the sums alone; BM_PointTablesBuild has the
  // cost of making these tables.
  const PointTables tp(pts);
  const auto a = random_scalars(kBatch), c = random_scalars(kBatch);
  // The results are compressed encodings, not points, so the timed call includes the work of
  // encoding them.
  std::vector<std::optional<Compressed>> out(kBatch);
  for (auto _ : state) {
    Batch::lincomb_vartime(ta, a, tp, c, out);
    benchmark::DoNotOptimize(out.data());
  }
  per_product(state);
}
BENCHMARK(BM_LincombVartime)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_Lincomb3Vartime(benchmark::State& state) {
  const PathScope path(state);
  const FixedBase ta(mul_base(random_nonzero()), crypto::Tables::vartime),
      tb(Point::generator(), crypto::Tables::vartime);
  const auto pts = random_points(kBatch);
  const PointTables tp(pts);
  const auto a = random_scalars(kBatch), b = random_scalars(kBatch),
             c = random_scalars(kBatch);
  std::vector<std::optional<Compressed>> out(kBatch);
  for (auto _ : state) {
    // The same sum as in BM_LincombVartime with a generator term added, so the difference between
    // the two is the cost of that term.
    Batch::lincomb_vartime(ta, a, tb, b, tp, c, out);
    benchmark::DoNotOptimize(out.data());
  }
  per_product(state);
}
BENCHMARK(BM_Lincomb3Vartime)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ParseCompressedAll(benchmark::State& state) {
  const PathScope path(state);
  std::vector<std::array<std::uint8_t, 33>> bytes;
  // The range-for keeps the returned vector alive for the whole loop, so the references to its
  // points stay valid.
  for (const Point& p : random_points(kBatch))
    bytes.push_back(p.serialize_compressed());
  std::vector<std::optional<Point>> out(kBatch);
  for (auto _ : state) {
    // Decodes 252 valid encodings in one call; the item rate compares with BM_ParseCompressed,
    // which decodes them singly.
    Batch::decode_batch_vartime(bytes, out);
    benchmark::DoNotOptimize(out.data());
  }
  per_product(state);
}
BENCHMARK(BM_ParseCompressedAll)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_PointTablesBuild(benchmark::State& state) {
  const PathScope path(state);
  const auto pts = random_points(kBatch);
  for (auto _ : state) {
    // The tables are created and destroyed within the iteration, so releasing their storage is
    // timed as well.
    PointTables tp(pts);
    // Passing the address makes the object visible outside the loop, so the compiler cannot
    // discard its construction.
    benchmark::DoNotOptimize(&tp);
  }
  per_product(state);
}
BENCHMARK(BM_PointTablesBuild)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_FixedBaseCtBuild(benchmark::State& state) {
  const Point p = mul_base(random_nonzero());
  for (auto _ : state) {
    // There is no PathScope here, so construction runs on the automatic path, and the figure is
    // for one table, not per product.
    FixedBaseCt t(p);
    benchmark::DoNotOptimize(&t);
  }
}
BENCHMARK(BM_FixedBaseCtBuild)->Unit(benchmark::kMicrosecond);

void BM_FixedBaseVartimeBuild(benchmark::State& state) {
  const Point p = mul_base(random_nonzero());
  for (auto _ : state) {
    // Uses the batch code's table type with the variable-time kind, the same construction that
    // BM_LincombVartime does before its loop.
    FixedBase t(p, crypto::Tables::vartime);
    benchmark::DoNotOptimize(&t);
  }
}
BENCHMARK(BM_FixedBaseVartimeBuild)->Unit(benchmark::kMicrosecond);

}  // namespace
