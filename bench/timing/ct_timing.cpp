// SPDX-License-Identifier: MIT
// quorv_ct_timing: a timing test of the release build's constant-time code
// (scripts/ct-timing), the one opinion that needs no model of the compiler.
// For each operation, measurements of a fixed secret and of random secrets
// are interleaved in random order, timed with rdtsc (clock_gettime elsewhere),
// and compared with Welch's t statistic, after cropping the slowest
// measurements at several percentiles as dudect does (a shared machine's
// interruptions sit in the tail). |t| above 4.5 suggests that the time depends
// on the secret; below it, no dependence was seen at this number of runs. A
// control that leaks on purpose (an early-exit comparison) runs first: when
// its |t| stays below 4.5 the run says nothing and exits 1.
//   quorv_ct_timing [MEASUREMENTS]
// QUORV_CT_TIMING_SEED fixes the order of the classes and the random secrets
// (printed at the start).
#include <quorv.h>

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "crypto/ed25519/batch/batch.h"
#include "crypto/ed25519/point.h"
#include "crypto/ed25519/scalar.h"
#include "crypto/random/os.h"
#include "crypto/secp256k1/batch/batch.h"
#include "crypto/secp256k1/scalar.h"
#include "util/cpu.h"

namespace {

using Secret = std::array<std::uint8_t, 32>;

std::uint64_t now() {
#if defined(__x86_64__)
  // rdtsc between two lfences: the instructions before it have finished and
  // the ones after it have not begun.
  std::uint32_t lo, hi;
  __asm__ volatile("lfence\n\trdtsc\n\tlfence" : "=a"(lo), "=d"(hi)::"memory");
  return static_cast<std::uint64_t>(hi) << 32 | lo;
#else
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000u +
         static_cast<std::uint64_t>(ts.tv_nsec);
#endif
}

// Welch's t statistic of the two classes' times below `crop` (the crop
// keeps every measurement when it is the maximum).
double welch_t(const std::vector<std::uint64_t>& time,
               const std::vector<std::uint8_t>& cls, std::uint64_t crop) {
  double n[2] = {0, 0}, mean[2] = {0, 0}, m2[2] = {0, 0};
  for (std::size_t i = 0; i < time.size(); ++i) {
    if (time[i] > crop) continue;
    const int c = cls[i];
    const double x = static_cast<double>(time[i]);
    n[c] += 1;
    const double d = x - mean[c];
    mean[c] += d / n[c];
    m2[c] += d * (x - mean[c]);
  }
  if (n[0] < 2 || n[1] < 2) return 0;
  const double v0 = m2[0] / (n[0] - 1), v1 = m2[1] / (n[1] - 1);
  const double se = std::sqrt(v0 / n[0] + v1 / n[1]);
  return se > 0 ? (mean[0] - mean[1]) / se : 0;
}

struct Operation {
  const char* name;
  void (*run)(std::span<const Secret> x);  // one call on x.size() secrets
  std::size_t secrets;                     // per call
};

void keys_from_secret(std::span<const Secret> x) {
  quorv_public_keys keys;
  if (quorv_public_keys_from_secret(&keys, x[0].data()) != QUORV_OK)
    std::abort();
}

void secret_is_valid(std::span<const Secret> x) {
  if (quorv_secret_is_valid(x[0].data()) != 1) std::abort();
}

void ed25519_fixed_base_batch(std::span<const Secret> x) {
  std::array<crypto::ed25519::Scalar, 8> s;
  for (std::size_t i = 0; i < s.size(); ++i)
    s[i] = crypto::ed25519::Scalar::from_bytes_mod_order(x[i]);
  std::array<crypto::ed25519::Point, 8> out;
  crypto::ed25519::Batch::mul_ct(crypto::ed25519::Batch::generator_ct(), s,
                                 out);
}

void secp256k1_fixed_base_batch(std::span<const Secret> x) {
  std::array<crypto::secp256k1::Scalar, 8> s;
  for (std::size_t i = 0; i < s.size(); ++i)
    s[i] = crypto::secp256k1::Scalar::from_bytes_reduced(x[i]);
  std::array<crypto::secp256k1::CtProduct, 8> out;
  crypto::secp256k1::Batch::mul_ct(crypto::secp256k1::Batch::generator_ct(), s,
                                   out);
}

// The control: a comparison that stops at the first differing byte, which
// the test must see (the fixed class compares equal all the way).
void control_early_exit(std::span<const Secret> x) {
  static Secret reference = [] {
    Secret r{};
    r[0] = 1;
    return r;
  }();
  std::size_t i = 0;
  while (i < reference.size() && x[0][i] == reference[i]) ++i;
  __asm__ volatile("" : : "r"(i));
}

constexpr Operation kOperations[] = {
    {"control: an early-exit comparison", control_early_exit, 1},
    {"quorv_public_keys_from_secret", keys_from_secret, 1},
    {"quorv_secret_is_valid", secret_is_valid, 1},
    {"Ed25519 fixed-base batch of 8", ed25519_fixed_base_batch, 8},
    {"secp256k1 fixed-base batch of 8", secp256k1_fixed_base_batch, 8},
};

}  // namespace

int main(int argc, char** argv) {
  const long runs = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 20000;
  if (runs < 100) {
    std::fprintf(stderr, "quorv_ct_timing: at least 100 measurements\n");
    return 2;
  }
  std::uint64_t seed = 0;
  if (const char* s = std::getenv("QUORV_CT_TIMING_SEED")) {
    seed = std::strtoull(s, nullptr, 0);
  } else {
    std::array<std::uint8_t, 8> b;
    crypto::random::os_fill(b);
    for (std::uint8_t v : b) seed = seed << 8 | v;
  }
  std::printf(
      "quorv_ct_timing: seed %" PRIu64
      " (QUORV_CT_TIMING_SEED), %ld measurements per operation, %s, "
      "%s\n",
      seed, runs,
      util::cpu::vector_lanes_enabled() ? "vector lanes" : "portable path",
#if defined(__x86_64__)
      "rdtsc cycles"
#else
      "clock_gettime nanoseconds"
#endif
  );
  std::mt19937_64 rng(seed);
  // The fixed class: the secret 1 (every digit but the lowest zero), a
  // value where data-dependent shortcuts would show.
  Secret fixed{};
  fixed[0] = 1;
  int worst = 0;
  bool control_seen = false;
  for (const Operation& op : kOperations) {
    std::vector<std::uint64_t> time(static_cast<std::size_t>(runs));
    std::vector<std::uint8_t> cls(time.size());
    std::vector<Secret> x(op.secrets);
    std::fill(x.begin(), x.end(), fixed);
    for (int warm = 0; warm < 50; ++warm) op.run(x);
    for (std::size_t i = 0; i < time.size(); ++i) {
      cls[i] = static_cast<std::uint8_t>(rng() & 1);
      for (Secret& s : x) {
        if (cls[i] == 0) {
          s = fixed;
        } else {
          for (std::size_t k = 0; k < 32; k += 8) {
            const std::uint64_t r = rng();
            for (std::size_t j = 0; j < 8; ++j)
              s[k + j] = static_cast<std::uint8_t>(r >> (8 * j));
          }
          s[31] &= 0x0f;
          s[0] |= 1;  // never zero
        }
      }
      const std::uint64_t t0 = now();
      op.run(x);
      time[i] = now() - t0;
    }
    std::vector<std::uint64_t> sorted = time;
    std::sort(sorted.begin(), sorted.end());
    double max_t = 0;
    std::string row;
    for (double p : {1.0, 0.99, 0.9, 0.5}) {
      const std::uint64_t crop = sorted[static_cast<std::size_t>(
          p * static_cast<double>(sorted.size() - 1))];
      const double t = welch_t(time, cls, crop);
      max_t = std::max(max_t, std::fabs(t));
      char cell[64];
      std::snprintf(cell, sizeof cell, " t(%g%%)=%+.2f", p * 100, t);
      row += cell;
    }
    std::printf("quorv_ct_timing: %-36s median %" PRIu64
                ",%s  max |t| %.2f%s\n",
                op.name, sorted[sorted.size() / 2], row.c_str(), max_t,
                max_t > 4.5 ? "  ABOVE 4.5" : "");
    if (&op == &kOperations[0]) {
      control_seen = max_t > 4.5;
    } else if (max_t > 4.5) {
      worst = 1;
    }
  }
  if (!control_seen) {
    std::printf(
        "quorv_ct_timing: THE CONTROL'S LEAK WAS NOT SEEN: too few "
        "measurements or too much noise to say anything\n");
    return 1;
  }
  std::printf("quorv_ct_timing: %s\n",
              worst ? "some |t| above 4.5: repeat on a quiet machine before "
                      "reading it as a leak"
                    : "every |t| below 4.5: no dependence on the secret seen");
  return 0;
}
