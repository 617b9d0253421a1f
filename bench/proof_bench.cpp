// SPDX-License-Identifier: MIT
// Whole-proof benchmarks, each reported as a ratio to `reference`: the work of
// 504 Ed25519 signature verifications (libsodium) plus 504 ECDSA verifications
// (libsecp256k1), about one double-scalar multiplication per curve for each
// ring member a proof check walks.
//
//   build/bin/quorv_bench --benchmark_repetitions=9
//       --benchmark_enable_random_interleaving=true
//       --benchmark_filter='^(reference|verify|decode_and_verify|generate|decode_hostile)(_portable)?$'
//
// prints the usual table, then which path each benchmark took and one
// "ratio" line per benchmark (medians when repetitions are asked for): the
// automatic path (the AVX-512 IFMA vector lanes where the processor has
// them) beside the portable path, which the *_portable benchmarks force.
#include <benchmark/benchmark.h>
#include <secp256k1.h>
#include <sodium.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/dleq/proof.h"
#include "crypto/dleq/proof_codec.h"
#include "crypto/ed25519/batch/batch.h"
#include "crypto/secp256k1/batch/batch.h"
#include "util/cpu.h"

namespace {

using crypto::dleq::DLEQProof;
using Bytes = std::vector<std::uint8_t>;

constexpr int kReferenceCount = 504;

std::array<std::uint8_t, 32> fixed_secret() {
  std::array<std::uint8_t, 32> x{};
  for (std::size_t i = 0; i < 32; ++i)
    x[i] = static_cast<std::uint8_t>(0x5a ^ (i * 37));
  x[31] &= 0x0f;
  return x;
}

const Bytes& proof_bytes() {
  static const Bytes bytes =
      consensus::as_canonical_bytes(DLEQProof::generate(fixed_secret()));
  return bytes;
}

struct Keys {
  crypto::ed25519::Point ed;
  crypto::secp256k1::MaybePoint secp;
};

// The keys as the checker derives them.
Keys sums_of(const DLEQProof& p) {
  return {crypto::ed25519::Batch::sum_vartime(p.ed_commitments),
          crypto::secp256k1::Batch::sum_vartime(p.secp_commitments)};
}

void reference(benchmark::State& state) {
  // Fixed signatures: one Ed25519 and one ECDSA signature, verified 504 times.
  std::array<std::uint8_t, 32> seed{};
  seed.fill(7);
  std::array<std::uint8_t, 32> pk{};
  std::array<std::uint8_t, 64> sk{};
  crypto_sign_seed_keypair(pk.data(), sk.data(), seed.data());
  const std::array<std::uint8_t, 32> msg{1, 2, 3};
  std::array<std::uint8_t, 64> ed_sig{};
  crypto_sign_detached(ed_sig.data(), nullptr, msg.data(), msg.size(),
                       sk.data());

  auto* ctx = secp256k1_context_create(SECP256K1_CONTEXT_SIGN |
                                       SECP256K1_CONTEXT_VERIFY);
  secp256k1_pubkey secp_pk;
  if (!secp256k1_ec_pubkey_create(ctx, &secp_pk, seed.data()))
    state.SkipWithError("pubkey");
  secp256k1_ecdsa_signature secp_sig;
  if (!secp256k1_ecdsa_sign(ctx, &secp_sig, msg.data(), seed.data(), nullptr,
                            nullptr))
    state.SkipWithError("sign");

  for (auto _ : state) {
    int ok = 0;
    for (int i = 0; i < kReferenceCount; ++i) {
      ok += crypto_sign_verify_detached(ed_sig.data(), msg.data(), msg.size(),
                                        pk.data()) == 0;
      ok += secp256k1_ecdsa_verify(ctx, &secp_sig, msg.data(), &secp_pk);
    }
    if (ok != 2 * kReferenceCount) state.SkipWithError("reference failed");
    benchmark::DoNotOptimize(ok);
  }
  secp256k1_context_destroy(ctx);
}
BENCHMARK(reference)->Unit(benchmark::kMillisecond);

void verify(benchmark::State& state) {
  const DLEQProof proof =
      *consensus::from_canonical_bytes<DLEQProof>(proof_bytes());
  const Keys keys = sums_of(proof);
  for (auto _ : state) {
    auto r = proof.verify(keys.ed, *keys.secp.point());
    if (!r) state.SkipWithError("proof does not verify");
  }
}
BENCHMARK(verify)->Unit(benchmark::kMillisecond);

void decode_and_verify(benchmark::State& state) {
  const Bytes& bytes = proof_bytes();
  for (auto _ : state) {
    auto proof = consensus::from_canonical_bytes<DLEQProof>(bytes);
    if (!proof) state.SkipWithError("proof does not decode");
    // As the checker does it: the sums once, shared with verify.
    auto r = proof->verify(proof->commitment_sums());
    if (!r) state.SkipWithError("proof does not verify");
  }
}
BENCHMARK(decode_and_verify)->Unit(benchmark::kMillisecond);

void generate(benchmark::State& state) {
  const auto x = fixed_secret();
  for (auto _ : state) benchmark::DoNotOptimize(DLEQProof::generate(x));
}
BENCHMARK(generate)->Unit(benchmark::kMillisecond);

// Three lists that announce and hold 65535 valid entries each.
Bytes hostile_bytes() {
  const Bytes& valid = proof_bytes();
  const std::size_t secp_at = 8066, ring_at = 16384, pok_at = 64770;
  Bytes b;
  auto count = [&] { b.push_back(0xFF), b.push_back(0xFF); };
  auto repeat = [&](std::size_t from, std::size_t size) {
    for (int i = 0; i < 65535; ++i)
      b.insert(b.end(), valid.begin() + static_cast<long>(from),
               valid.begin() + static_cast<long>(from + size));
  };
  count();
  repeat(2, 32);
  count();
  repeat(secp_at + 2, 33);
  count();
  repeat(ring_at + 2, 192);
  b.insert(b.end(), valid.begin() + static_cast<long>(pok_at), valid.end());
  return b;
}

void decode_hostile(benchmark::State& state) {
  const Bytes bytes = hostile_bytes();
  for (auto _ : state) {
    auto proof = consensus::from_canonical_bytes<DLEQProof>(bytes);
    if (!proof) state.SkipWithError("hostile file does not decode");
    const crypto::dleq::CommitmentSums sums = proof->commitment_sums();
    if (sums.secp().is_infinity()) continue;
    auto r = proof->verify(sums);
    if (r) state.SkipWithError("hostile file verifies");
  }
}
BENCHMARK(decode_hostile)->Unit(benchmark::kMillisecond);

// The same benchmark with the portable path forced throughout.
template <void (*Body)(benchmark::State&)>
void portable(benchmark::State& state) {
  util::cpu::force_portable(true);
  Body(state);
  util::cpu::force_portable(false);
}
BENCHMARK(portable<verify>)
    ->Name("verify_portable")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(portable<decode_and_verify>)
    ->Name("decode_and_verify_portable")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(portable<generate>)
    ->Name("generate_portable")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(portable<decode_hostile>)
    ->Name("decode_hostile_portable")
    ->Unit(benchmark::kMillisecond);

// Prints, after the usual table, the path of each benchmark and each
// whole-proof benchmark as a ratio to `reference` (from the medians when
// there are repetitions), the automatic path beside the portable one.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit RatioReporter(OutputOptions options) : ConsoleReporter(options) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.error_occurred) continue;
      const bool median =
          run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Aggregate && !median) continue;
      const std::string name = run.run_name.function_name;
      // A median overrides single iterations of the same benchmark.
      if (median || !medians_.count(name)) {
        times_[name] = run.GetAdjustedRealTime();
        if (median) medians_[name] = true;
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const bool lanes = util::cpu::has_avx512_ifma();
    if (lanes)
      std::printf(
          "path: verify, decode_and_verify, generate, decode_hostile on the "
          "AVX-512 IFMA vector lanes (generation's on the constant-time "
          "ones), *_portable on the portable path\n");
    else
      std::printf(
          "path: portable only (no AVX-512 IFMA lanes in this processor or "
          "build): both "
          "columns measure the same code\n");
    auto ref = times_.find("reference");
    if (ref == times_.end()) return;
    std::printf("ratio %-18s %9s %9s\n", "(to reference)",
                lanes ? "lanes" : "automatic", "portable");
    for (const std::string name :
         {"verify", "decode_and_verify", "generate", "decode_hostile"}) {
      auto fast = times_.find(name);
      auto slow = times_.find(name + "_portable");
      if (fast == times_.end() && slow == times_.end()) continue;
      const auto cell = [&](auto it) {
        char buf[16] = "        -";
        if (it != times_.end())
          std::snprintf(buf, sizeof buf, "%9.3f", it->second / ref->second);
        return std::string(buf);
      };
      std::printf("ratio %-18s %s %s\n", name.c_str(), cell(fast).c_str(),
                  cell(slow).c_str());
    }
  }

 private:
  std::map<std::string, double> times_;
  std::map<std::string, bool> medians_;
};

// The library applies --benchmark_color to its own console reporter only, so
// for this one it is read here, before Initialize takes the flags out: colour
// codes on a terminal ("auto", the default) or when asked, never in a file.
benchmark::ConsoleReporter::OutputOptions console_options(int argc,
                                                          char** argv) {
  constexpr std::string_view kFlag = "--benchmark_color=";
  std::string_view color = "auto";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.substr(0, kFlag.size()) == kFlag) color = arg.substr(kFlag.size());
  }
  bool on = false;
  if (color == "auto") {
    const char* term = std::getenv("TERM");
    on = ::isatty(STDOUT_FILENO) == 1 && term != nullptr &&
         std::string_view(term) != "dumb";
  } else {
    on = color == "true" || color == "yes" || color == "on" || color == "1";
  }
  return on ? benchmark::ConsoleReporter::OO_ColorTabular
            : benchmark::ConsoleReporter::OO_Tabular;
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = console_options(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter(options);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
