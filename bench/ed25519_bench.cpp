// edwards25519 arithmetic, with libsodium's equivalents in the same run.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <array>
#include <cstdint>
#include <vector>

#include "crypto/ed25519/point.h"
#include "crypto/ed25519/scalar.h"

namespace {

using crypto::ed25519::FixedBaseCt;
using crypto::ed25519::FixedBaseVartime;
using crypto::ed25519::Point;
using crypto::ed25519::Scalar;

Scalar random_scalar() {
  static const int init = sodium_init();
  benchmark::DoNotOptimize(init);
  std::array<std::uint8_t, 64> wide;
  randombytes_buf(wide.data(), wide.size());
  return Scalar::from_bytes_mod_order_wide(wide);
}

Point random_point() { return crypto::ed25519::mul_base(random_scalar()); }

// A fixed point other than B, standing in for the alternate generator.
const Point& alternate_point() {
  static const Point p = random_point();
  return p;
}

const FixedBaseCt& alternate_table() {
  static const FixedBaseCt table(alternate_point());
  return table;
}

const FixedBaseVartime& alternate_vartime_table() {
  static const FixedBaseVartime table(alternate_point());
  return table;
}

void BM_MulBase(benchmark::State& state) {
  const Scalar s = random_scalar();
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
  for (auto _ : state) benchmark::DoNotOptimize(s * p);
}
BENCHMARK(BM_MulConstantTime);

void BM_MulVartime(benchmark::State& state) {
  const Scalar s = random_scalar();
  const Point p = random_point();
  for (auto _ : state) benchmark::DoNotOptimize(mul_vartime(s, p));
}
BENCHMARK(BM_MulVartime);

void BM_DoubleMulVartime(benchmark::State& state) {
  const Scalar a = random_scalar(), b = random_scalar();
  const Point pa = random_point(), pb = random_point();
  for (auto _ : state)
    benchmark::DoNotOptimize(double_mul_vartime(a, pa, b, pb));
}
BENCHMARK(BM_DoubleMulVartime);

void BM_FixedBaseDoubleMulVartime(benchmark::State& state) {
  const Scalar a = random_scalar(), b = random_scalar();
  const Point p = random_point();
  const FixedBaseVartime& table = alternate_vartime_table();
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
    const crypto::ed25519::PointTablesVartime pt(p);
    benchmark::DoNotOptimize(lincomb_vartime(table, a, pt, c));
    benchmark::DoNotOptimize(lincomb_vartime(
        table, a, crypto::ed25519::base_vartime_table(), b, pt, c));
  }
}
BENCHMARK(BM_RingTermPairVartime);

void BM_PointTablesVartimeBuild(benchmark::State& state) {
  const Point p = random_point();
  for (auto _ : state)
    benchmark::DoNotOptimize(crypto::ed25519::PointTablesVartime(p));
}
BENCHMARK(BM_PointTablesVartimeBuild);

void BM_FixedBaseCtBuild(benchmark::State& state) {
  const Point p = random_point();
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
    crypto::ed25519::compress_batch(pts, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() *
                          static_cast<std::int64_t>(pts.size()));
}
BENCHMARK(BM_CompressBatchPerPoint);

void BM_Decompress(benchmark::State& state) {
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
  crypto_sign_detached(sig.data(), nullptr, msg.data(), msg.size(), sk.data());
  for (auto _ : state)
    benchmark::DoNotOptimize(crypto_sign_verify_detached(
        sig.data(), msg.data(), msg.size(), pk.data()));
}
BENCHMARK(BM_SodiumSignVerify);

void BM_SodiumScalarmultNoclamp(benchmark::State& state) {
  const Scalar s = random_scalar();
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
  for (auto _ : state)
    benchmark::DoNotOptimize(crypto_scalarmult_ed25519_base_noclamp(
        out.data(), s.to_bytes().data()));
}
BENCHMARK(BM_SodiumScalarmultBaseNoclamp);

}  // namespace

namespace {

void BM_FieldMul(benchmark::State& state) {
  using crypto::ed25519::Fe;
  Fe a = Fe::from_limbs(12345, 678910, 1112131415, 1617181920, 2122232425);
  const Fe b = crypto::ed25519::kEdwardsD;
  for (auto _ : state) {
    a = a * b;
    benchmark::DoNotOptimize(a);
  }
}
BENCHMARK(BM_FieldMul);

void BM_FieldSquare(benchmark::State& state) {
  using crypto::ed25519::Fe;
  Fe a = Fe::from_limbs(12345, 678910, 1112131415, 1617181920, 2122232425);
  for (auto _ : state) {
    a = square(a);
    benchmark::DoNotOptimize(a);
  }
}
BENCHMARK(BM_FieldSquare);

}  // namespace
