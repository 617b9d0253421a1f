// SPDX-License-Identifier: MIT
// fuzz_seeds DIR: writes the starting corpora of the fuzz targets.
//   DIR/proof/    a fresh valid proof and its neighbours: the 134-byte proof
//                 with three empty lists, an empty file, cuts (one byte short,
//                 63 bytes into pok_1, inside the ring signatures), one byte
//                 too many, lists of one entry each, counts that differ,
//                 lists of 251 and of 253 entries.
//   DIR/proof-large/  valid encodings with long lists, for the runs without
//                 a length limit: 4000 entries per list (about 1 MB) and the
//                 largest encoding, 65535 entries per list (16,842,629
//                 bytes). The entries repeat those of the valid proof.
//   DIR/ed25519/  point encodings: B and some multiples, the identity, every
//                 y >= p with both sign bits, x = 0 with the sign bit, 00..
//                 and FF.. .
// Generated afresh on every run (the proof is random); never committed.

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "crypto/dleq/proof.h"
#include "crypto/dleq/proof_codec.h"
#include "crypto/ed25519/point.h"
#include "crypto/random/os.h"
#include "util/secret.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void write(const std::filesystem::path& path, std::span<const std::uint8_t> b) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()),
            static_cast<std::streamsize>(b.size()));
  if (!out) {
    std::fprintf(stderr, "fuzz_seeds: cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

Bytes prefix(const Bytes& b, std::size_t n) {
  return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));
}

void put_count(Bytes& out, std::size_t n) {
  out.push_back(static_cast<std::uint8_t>(n & 0xFF));
  out.push_back(static_cast<std::uint8_t>(n >> 8));
}

// The encoding of a proof whose three lists have n entries each, entry i
// being entry i mod 252 of the valid proof's lists (so every entry decodes),
// with the valid proof's proofs of knowledge.
Bytes with_lists(const Bytes& valid, std::size_t n) {
  using consensus::ProofLayout;
  constexpr auto& from = consensus::kProofLayout252;
  struct List {
    std::size_t first, size;
  };
  const List lists[] = {{from.ed_entry(0), ProofLayout::kEd25519Point},
                        {from.secp_entry(0), ProofLayout::kSecp256k1Point},
                        {from.ring_entry(0), ProofLayout::kRingSignature}};
  Bytes out;
  out.reserve(ProofLayout{n, n, n}.size());
  for (const List& list : lists) {
    put_count(out, n);
    for (std::size_t i = 0; i < n; ++i) {
      const auto at =
          valid.begin() +
          static_cast<std::ptrdiff_t>(list.first + (i % from.ne) * list.size);
      out.insert(out.end(), at, at + static_cast<std::ptrdiff_t>(list.size));
    }
  }
  out.insert(out.end(),
             valid.begin() + static_cast<std::ptrdiff_t>(from.pok_0()),
             valid.end());
  return out;
}

void proof_seeds(const std::filesystem::path& dir,
                 const std::filesystem::path& large) {
  const crypto::dleq::DLEQProof proof = [] {
    util::Secret<std::array<std::uint8_t, 32>> x;
    crypto::random::os_fill(*x);
    (*x)[31] &= 0x0F;
    (*x)[0] |= 1;  // never zero
    return crypto::dleq::DLEQProof::generate(*x);
  }();
  const Bytes valid = consensus::as_canonical_bytes(proof);
  const std::size_t pok_0 = valid.size() - 128;
  const std::size_t pok_1 = valid.size() - 64;

  write(dir / "valid", valid);
  Bytes empty_lists = {0, 0, 0, 0, 0, 0};
  empty_lists.insert(empty_lists.end(),
                     valid.begin() + static_cast<std::ptrdiff_t>(pok_0),
                     valid.end());
  write(dir / "empty_lists", empty_lists);
  write(dir / "empty", Bytes{});
  write(dir / "one_byte_short", prefix(valid, valid.size() - 1));
  write(dir / "cut_in_pok_1", prefix(valid, pok_1 + 63));
  write(dir / "cut_in_rings", prefix(valid, 16386 + 100 * 192 + 17));
  Bytes longer = valid;
  longer.push_back(0);
  write(dir / "one_byte_long", longer);

  crypto::dleq::DLEQProof one = proof;
  one.ed_commitments.erase(one.ed_commitments.begin() + 1,
                           one.ed_commitments.end());
  one.secp_commitments.erase(one.secp_commitments.begin() + 1,
                             one.secp_commitments.end());
  one.ring_signatures.erase(one.ring_signatures.begin() + 1,
                            one.ring_signatures.end());
  write(dir / "one_bit", consensus::as_canonical_bytes(one));
  crypto::dleq::DLEQProof uneven = proof;
  uneven.secp_commitments.pop_back();
  write(dir / "uneven_counts", consensus::as_canonical_bytes(uneven));
  write(dir / "counts_251", with_lists(valid, 251));
  write(dir / "counts_253", with_lists(valid, 253));
  if (with_lists(valid, 252) != valid) {
    std::fprintf(stderr, "fuzz_seeds: the list layout does not match\n");
    std::exit(1);
  }

  write(large / "counts_4000", with_lists(valid, 4000));
  write(large / "largest", with_lists(valid, 65535));
  static_assert(consensus::ProofLayout{65535, 65535, 65535}.size() ==
                consensus::kLargestProofEncoding);
}

void ed25519_seeds(const std::filesystem::path& dir) {
  int n = 0;
  auto put = [&](std::span<const std::uint8_t> b) {
    write(dir / ("point_" + std::to_string(n++)), b);
  };
  crypto::ed25519::Point p = crypto::ed25519::Point::base();
  for (int k = 1; k <= 8; ++k, p = p + crypto::ed25519::Point::base())
    put(p.compress());
  put(crypto::ed25519::Point::identity().compress());
  // y = p + k for k = 0..18 (p = 2^255 - 19), with and without the sign bit.
  for (unsigned k = 0; k <= 18; ++k) {
    std::array<std::uint8_t, 32> y{};
    y.fill(0xFF);
    y[0] = static_cast<std::uint8_t>(0xED + k);
    y[31] = 0x7F;
    put(y);
    y[31] = 0xFF;
    put(y);
  }
  std::array<std::uint8_t, 32> one_signed{};
  one_signed[0] = 1;
  one_signed[31] = 0x80;
  put(one_signed);
  put(std::array<std::uint8_t, 32>{});
  std::array<std::uint8_t, 32> ff{};
  ff.fill(0xFF);
  put(ff);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds DIR\n");
    return 2;
  }
  const std::filesystem::path root = argv[1];
  std::filesystem::create_directories(root / "proof");
  std::filesystem::create_directories(root / "proof-large");
  std::filesystem::create_directories(root / "ed25519");
  proof_seeds(root / "proof", root / "proof-large");
  ed25519_seeds(root / "ed25519");
  return 0;
}
