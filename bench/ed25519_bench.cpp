// SPDX-License-Identifier: MIT
// edwards25519 arithmetic, with libsodium's equivalents in the same run.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <array>
#include <cstdint>
#include <vector>

#include "crypto/ed25519/batch/batch.h"
#include "crypto/ed25519/point.h"
#include "crypto/ed25519/scalar.h"
#include "util/cpu.h"

namespace {

using crypto::ed25519::FixedBaseCt;
using crypto::ed25519::FixedBaseVartime;
using crypto::ed25519::Point;
using crypto::ed25519::Scalar;

Scalar random_scalar() {
  // A function-local static runs its initialiser once, on the first call, so libsodium is set up
  // before the first randombytes_buf and later calls skip it.
  static const int init = sodium_init();
  // init is otherwise unread; this gives it a use.
  benchmark::DoNotOptimize(init);
  // 64 random bytes are reduced modulo the group order, which is a little over 2^252. Reducing a
  // 512-bit number leaves a negligible bias, where reducing 32 bytes would leave a measurable one.
  std::array<std::uint8_t, 64> wide;
  randombytes_buf(wide.data(), wide.size());
  return Scalar::from_bytes_mod_order_wide(wide);
}

// A random multiple of B, so the point lies in the prime-order subgroup. The scalar is zero, and
// the point the identity, with negligible probability.
Point random_point() { return crypto::ed25519::mul_base(random_scalar()); }

// A fixed point other than B, standing in for the alternate generator.
const Point& alternate_point() {
  // Drawn once per process, so the four tables below are for the same point and their benchmarks
  // can be compared.
  static const Point p = random_point();
  return p;
}

const FixedBaseCt& alternate_table() {
  // Built on the first call. Benchmarks take the reference before their timed loop, which keeps
  // the construction out of the measurement; BM_FixedBaseCtBuild times that step by itself.
  static const FixedBaseCt table(alternate_point());
  return table;
}

const FixedBaseVartime& alternate_vartime_table() {
  static const FixedBaseVartime table(alternate_point());
  return table;
}

const crypto::ed25519::FixedBase& alternate_batch_vartime_table() {
  // The batch code takes one table type for both uses, and the second argument picks the kind.
  // This one goes to lincomb_vartime, the ct one below to mul_ct.
  static const crypto::ed25519::FixedBase table(alternate_point(),
                                                crypto::Tables::vartime);
  return table;
}

const crypto::ed25519::FixedBase& alternate_batch_ct_table() {
  static const crypto::ed25519::FixedBase table(alternate_point(),
                                                crypto::Tables::ct);
  return table;
}

void BM_MulBase(benchmark::State& state) {
  const Scalar s = random_scalar();
  // The result is dropped: the call is here so that any first-use work in base_table() happens
  // before timing starts.
  crypto::ed25519::base_table();
  for (auto _ : state) benchmark::DoNotOptimize(crypto::ed25519::mul_base(s));
}
BENCHMARK(BM_MulBase);

void BM_FixedBaseMul(benchmark::State& state) {
  const Scalar s = random_scalar();
  const FixedBaseCt& table = alternate_table();
  for (auto _ : state) benchmark::DoNotOptimize(table.mul(s));
}
BENCHMARK(BM_FixedBaseMul);

void BM_MulConstantTime(benchmark::State& state) {
  const Scalar s = random_scalar();
  const Point p = random_point();
  // Both operands are fixed for the run, and DoNotOptimize keeps the compiler from dropping a
  // product whose result is unused.
  for (auto _ : state) benchmark::DoNotOptimize(s * p);
}
BENCHMARK(BM_MulConstantTime);

void BM_MulVartime(benchmark::State& state) {
  const Scalar s = random_scalar();
  const Point p = random_point();
  // The unqualified name is found through the argument types, which live in crypto::ed25519; there
  // is no using declaration for it.
  for (auto _ : state) benchmark::DoNotOptimize(mul_vartime(s, p));
}
BENCHMARK(BM_MulVartime);

void BM_DoubleMulVartime(benchmark::State& state) {
  const Scalar a = random_scalar(), b = random_scalar();
  const Point pa = random_point(), pb = random_point();
  // Two variable points and no prebuilt table: what this costs beyond BM_FixedBaseDoubleMulVartime
  // is what the fixed table saves.
  for (auto _ : state)
    benchmark::DoNotOptimize(double_mul_vartime(a, pa, b, pb));
}
BENCHMARK(BM_DoubleMulVartime);

void BM_FixedBaseDoubleMulVartime(benchmark::State& state) {
  const Scalar a = random_scalar(), b = random_scalar();
  const Point p = random_point();
  const FixedBaseVartime& table = alternate_vartime_table();
  // The table is ready before the loop, but p is passed as a plain point, so whatever preparation
  // it needs is part of the timed call.
  for (auto _ : state)
    benchmark::DoNotOptimize(table.double_mul_vartime(a, b, p));
}
BENCHMARK(BM_FixedBaseDoubleMulVartime);

// The two Ed25519 products of one ring check: the table of the commitment,
// then a·A + c·P and a·A + b·B + c·P over it.
void BM_RingTermPairVartime(benchmark::State& state) {
  const Scalar a = random_scalar(), b = random_scalar(), c = random_scalar();
  const Point p = random_point();
  const FixedBaseVartime& table = alternate_vartime_table();
  for (auto _ : state) {
    // Built inside the loop because a commitment belongs to one ring and its table cannot be kept
    // for the next. Both products share it, so an iteration costs one build and two sums;
    // BM_PointTablesVartimeBuild gives the build's share.
    const crypto::ed25519::PointTablesVartime pt(p);
    benchmark::DoNotOptimize(lincomb_vartime(table, a, pt, c));
    benchmark::DoNotOptimize(lincomb_vartime(
        table, a, crypto::ed25519::base_vartime_table(), b, pt, c));
  }
}
BENCHMARK(BM_RingTermPairVartime);

// The same for the 252 rings of a proof at once (batch.h), per ring: on the
// vector lanes (argument 1, where the processor has them) or the portable
// path (argument 0).
void BM_RingTermPairBatch(benchmark::State& state) {
  const bool lanes = state.range(0) == 1;
  // Without this check the run would be labelled "lanes" on a machine that has none. SkipWithError
  // only marks the run, so the return is needed to leave the function.
  if (lanes && !util::cpu::has_avx512_ifma()) {
    state.SkipWithError("no AVX-512 IFMA lanes in this processor or build");
    return;
  }
  // The switch lies outside this function and outlasts it, so it has to be set before the batch
  // calls and put back at the end.
  util::cpu::force_portable(!lanes);
  constexpr std::size_t kRings = 252;
  std::vector<Point> points;
  std::vector<Scalar> a, b, c;
  for (std::size_t k = 0; k < kRings; ++k) {
    points.push_back(random_point());
    a.push_back(random_scalar());
    b.push_back(random_scalar());
    c.push_back(random_scalar());
  }
  // The table is a function static: the run for argument 0 reuses the one made by the run for
  // argument 1 when both are selected.
  const crypto::ed25519::FixedBase& table = alternate_batch_vartime_table();
  std::vector<Point> out(kRings);
  // One untimed product over the same inputs, so that first-use costs on this route are paid
  // before the loop. The temporary tables live until the call returns.
  crypto::ed25519::Batch::lincomb_vartime(
      table, a, crypto::ed25519::PointTables(points), c, out);
  for (auto _ : state) {
    // The tables for the 252 points are rebuilt in each iteration, as a new proof would need, and
    // then serve both products. The second product overwrites the first in out, since only the
    // time matters here.
    const crypto::ed25519::PointTables tables(points);
    crypto::ed25519::Batch::lincomb_vartime(table, a, tables, c, out);
    crypto::ed25519::Batch::lincomb_vartime(
        table, a, crypto::ed25519::Batch::generator_vartime(), b, tables, c,
        out);
    benchmark::DoNotOptimize(out.data());
  }
  // Gives later benchmarks in the same process the automatic path again.
  util::cpu::force_portable(false);
  // One iteration handles 252 rings, so 100 iterations count as 25200 items. The time column still
  // shows the whole batch; the item rate is the per-ring figure.
  state.SetItemsProcessed(state.iterations() *
                          static_cast<std::int64_t>(kRings));
  state.SetLabel(lanes ? "lanes" : "portable");
}
BENCHMARK(BM_RingTermPairBatch)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// Generation's constant-time fixed-base products, 252 at once (Batch::mul_ct),
// per product: on the vector lanes (argument 1) or the portable path (0).
void BM_FixedBaseCtBatch(benchmark::State& state) {
  const bool lanes = state.range(0) == 1;
  if (lanes && !util::cpu::has_avx512_ifma()) {
    state.SkipWithError("no AVX-512 IFMA lanes in this processor or build");
    return;
  }
  util::cpu::force_portable(!lanes);
  constexpr std::size_t kProducts = 252;
  std::vector<Scalar> s;
  for (std::size_t k = 0; k < kProducts; ++k) s.push_back(random_scalar());
  // Taken by reference before the loop, so building the constant-time table is not timed.
  const crypto::ed25519::FixedBase& table = alternate_batch_ct_table();
  std::vector<Point> out(kProducts);
  for (auto _ : state) {
    // out was sized to the number of scalars beforehand, one point per product, so the loop does
    // no allocation of its own for the results.
    crypto::ed25519::Batch::mul_ct(table, s, out);
    benchmark::DoNotOptimize(out.data());
  }
  util::cpu::force_portable(false);
  state.SetItemsProcessed(state.iterations() *
                          static_cast<std::int64_t>(kProducts));
  state.SetLabel(lanes ? "lanes" : "portable");
}
BENCHMARK(BM_FixedBaseCtBatch)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_PointTablesVartimeBuild(benchmark::State& state) {
  const Point p = random_point();
  // The per-point cost that BM_RingTermPairVartime pays once per iteration.
  for (auto _ : state)
    benchmark::DoNotOptimize(crypto::ed25519::PointTablesVartime(p));
}
BENCHMARK(BM_PointTablesVartimeBuild);

void BM_FixedBaseCtBuild(benchmark::State& state) {
  const Point p = random_point();
  // The set-up cost of a constant-time table, to be weighed against the saving per product between
  // BM_MulConstantTime and BM_FixedBaseMul.
  for (auto _ : state) benchmark::DoNotOptimize(FixedBaseCt(p));
}
BENCHMARK(BM_FixedBaseCtBuild);

void BM_FixedBaseVartimeBuild(benchmark::State& state) {
  const Point p = random_point();
  for (auto _ : state) benchmark::DoNotOptimize(FixedBaseVartime(p));
}
BENCHMARK(BM_FixedBaseVartimeBuild);

void BM_Compress(benchmark::State& state) {
  const Point p = random_point();
  for (auto _ : state) benchmark::DoNotOptimize(p.compress());
}
BENCHMARK(BM_Compress);

void BM_CompressBatchPerPoint(benchmark::State& state) {
  std::vector<Point> pts;
  for (int i = 0; i < 252; ++i) pts.push_back(random_point());
  std::vector<std::array<std::uint8_t, 32>> out(pts.size());
  for (auto _ : state) {
    // out must have a slot for each point, hence its size is taken from pts.
    crypto::ed25519::compress_batch(pts, out);
    benchmark::DoNotOptimize(out.data());
  }
  // The time column covers 252 points together; the item rate is the number to hold against
  // BM_Compress.
  state.SetItemsProcessed(state.iterations() *
                          static_cast<std::int64_t>(pts.size()));
}
BENCHMARK(BM_CompressBatchPerPoint);

// Decoding 252 encodings at once (batch.h), per point; argument as above.
void BM_DecompressBatch(benchmark::State& state) {
  const bool lanes = state.range(0) == 1;
  if (lanes && !util::cpu::has_avx512_ifma()) {
    state.SkipWithError("no AVX-512 IFMA lanes in this processor or build");
    return;
  }
  util::cpu::force_portable(!lanes);
  std::vector<std::array<std::uint8_t, 32>> in;
  // The inputs come from compress(), so they are valid encodings and the timing is that of
  // successful decoding.
  for (int i = 0; i < 252; ++i) in.push_back(random_point().compress());
  std::vector<std::optional<Point>> out(in.size());
  for (auto _ : state) {
    crypto::ed25519::Batch::decode_batch_vartime(in, out);
    benchmark::DoNotOptimize(out.data());
  }
  util::cpu::force_portable(false);
  state.SetItemsProcessed(state.iterations() *
                          static_cast<std::int64_t>(in.size()));
  state.SetLabel(lanes ? "lanes" : "portable");
}
BENCHMARK(BM_DecompressBatch)->Arg(1)->Arg(0);

void BM_Decompress(benchmark::State& state) {
  // A valid encoding, made once; refusing a malformed one may take a different time.
  const auto bytes = random_point().compress();
  for (auto _ : state)
    benchmark::DoNotOptimize(Point::decompress_vartime(bytes));
}
BENCHMARK(BM_Decompress);

void BM_SodiumSignVerify(benchmark::State& state) {
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> pk;
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> sk;
  crypto_sign_keypair(pk.data(), sk.data());
  const std::array<std::uint8_t, 32> msg{};
  std::array<std::uint8_t, crypto_sign_BYTES> sig;
  // The length output may be null because a detached signature has the fixed size
  // crypto_sign_BYTES. The signature is genuine, so the timed verification runs through to
  // acceptance.
  crypto_sign_detached(sig.data(), nullptr, msg.data(), msg.size(), sk.data());
  for (auto _ : state)
    benchmark::DoNotOptimize(crypto_sign_verify_detached(
        sig.data(), msg.data(), msg.size(), pk.data()));
}
BENCHMARK(BM_SodiumSignVerify);

void BM_SodiumScalarmultNoclamp(benchmark::State& state) {
  const Scalar s = random_scalar();
  // libsodium takes and returns encoded points, so its timed call includes decoding p and encoding
  // the result, which BM_MulConstantTime does not do. The scalar's to_bytes() is also inside the
  // loop.
  const auto p = random_point().compress();
  std::array<std::uint8_t, 32> out;
  for (auto _ : state)
    benchmark::DoNotOptimize(crypto_scalarmult_ed25519_noclamp(
        out.data(), s.to_bytes().data(), p.data()));
}
BENCHMARK(BM_SodiumScalarmultNoclamp);

void BM_SodiumScalarmultBaseNoclamp(benchmark::State& state) {
  const Scalar s = random_scalar();
  std::array<std::uint8_t, 32> out;
  // The noclamp form uses the scalar as it stands. The clamping form would change bits of it and
  // compute a different multiple from mul_base, the call this is compared with.
  for (auto _ : state)
    benchmark::DoNotOptimize(crypto_scalarmult_ed25519_base_noclamp(
        out.data(), s.to_bytes().data()));
}
BENCHMARK(BM_SodiumScalarmultBaseNoclamp);

}  // namespace

namespace {

void BM_FieldMul(benchmark::State& state) {
  using crypto::ed25519::Fe;
  Fe a = Fe::from_radix51(12345, 678910, 1112131415, 1617181920, 2122232425);
  const Fe b = crypto::ed25519::kEdwardsD;
  for (auto _ : state) {
    // Each product feeds the next, so the processor cannot overlap them and the figure is the
    // latency of a multiplication, not its peak throughput.
    a = a * b;
    benchmark::DoNotOptimize(a);
  }
}
BENCHMARK(BM_FieldMul);

void BM_FieldSquare(benchmark::State& state) {
  using crypto::ed25519::Fe;
  Fe a = Fe::from_radix51(12345, 678910, 1112131415, 1617181920, 2122232425);
  for (auto _ : state) {
    // Chained in the same way as BM_FieldMul, so the two figures show directly what a dedicated
    // squaring saves over a general product.
    a = square(a);
    benchmark::DoNotOptimize(a);
  }
}
BENCHMARK(BM_FieldSquare);

}  // namespace
