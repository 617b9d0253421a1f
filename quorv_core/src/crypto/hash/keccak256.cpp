// SPDX-License-Identifier: MIT
// Keccak-256 (keccak256.h): the Keccak-f[1600] permutation and the sponge.
#include "crypto/hash/keccak256.h"

#include <sodium/utils.h>

#include <bit>

namespace crypto::hash {
namespace {

// Hashes a byte stream by XORing it into the first kRate bytes of a 25-lane state and permuting
// that state each time those bytes are full. update() absorbs and keeps position_ below kRate
// between calls; finalize() pads, permutes once more, reads the digest from the first lanes and
// clears the state. Since input is XORed in, not stored, a message must start on zero lanes, which
// the constructor and finalize() both provide.
constexpr std::array<std::uint64_t, 24> kRoundConstants = {
    0x0000000000000001, 0x0000000000008082, 0x800000000000808a,
    0x8000000080008000, 0x000000000000808b, 0x0000000080000001,
    0x8000000080008081, 0x8000000000008009, 0x000000000000008a,
    0x0000000000000088, 0x0000000080008009, 0x000000008000000a,
    0x000000008000808b, 0x800000000000008b, 0x8000000000008089,
    0x8000000000008003, 0x8000000000008002, 0x8000000000000080,
    0x000000000000800a, 0x800000008000000a, 0x8000000080008081,
    0x8000000000008080, 0x0000000080000001, 0x8000000080008008,
};

// Keccak-f[1600] on local lanes aXY (lane x + 5y of the state), one round
// per loop pass: theta, then rho and pi into bXY, then chi and iota.
void keccak_f1600(std::array<std::uint64_t, 25>& s) {
  // The digits of a name are x and y, so a21 is lane 2 + 5·1 = s[7]. The state array is read here
  // and written back only after the last round.
  std::uint64_t a00 = s[0];
  std::uint64_t a10 = s[1];
  std::uint64_t a20 = s[2];
  std::uint64_t a30 = s[3];
  std::uint64_t a40 = s[4];
  std::uint64_t a01 = s[5];
  std::uint64_t a11 = s[6];
  std::uint64_t a21 = s[7];
  std::uint64_t a31 = s[8];
  std::uint64_t a41 = s[9];
  std::uint64_t a02 = s[10];
  std::uint64_t a12 = s[11];
  std::uint64_t a22 = s[12];
  std::uint64_t a32 = s[13];
  std::uint64_t a42 = s[14];
  std::uint64_t a03 = s[15];
  std::uint64_t a13 = s[16];
  std::uint64_t a23 = s[17];
  std::uint64_t a33 = s[18];
  std::uint64_t a43 = s[19];
  std::uint64_t a04 = s[20];
  std::uint64_t a14 = s[21];
  std::uint64_t a24 = s[22];
  std::uint64_t a34 = s[23];
  std::uint64_t a44 = s[24];
  for (std::uint64_t rc : kRoundConstants) {
    // Theta: cX is the parity of column x, and dX joins the columns on either side with indices
    // mod 5, so d0 uses c4 and c1.
    const std::uint64_t c0 = a00 ^ a01 ^ a02 ^ a03 ^ a04;
    const std::uint64_t c1 = a10 ^ a11 ^ a12 ^ a13 ^ a14;
    const std::uint64_t c2 = a20 ^ a21 ^ a22 ^ a23 ^ a24;
    const std::uint64_t c3 = a30 ^ a31 ^ a32 ^ a33 ^ a34;
    const std::uint64_t c4 = a40 ^ a41 ^ a42 ^ a43 ^ a44;
    const std::uint64_t d0 = c4 ^ std::rotl(c1, 1);
    const std::uint64_t d1 = c0 ^ std::rotl(c2, 1);
    const std::uint64_t d2 = c1 ^ std::rotl(c3, 1);
    const std::uint64_t d3 = c2 ^ std::rotl(c4, 1);
    const std::uint64_t d4 = c3 ^ std::rotl(c0, 1);
    // Lane (x, y) takes its theta word, is rotated and moves to (y, 2x + 3y mod 5): a30 lands in
    // b01 and a11 in b10. The results go to separate names because the a lanes are still being
    // read.
    const std::uint64_t b00 = a00 ^ d0;
    const std::uint64_t b01 = std::rotl(a30 ^ d3, 28);
    const std::uint64_t b02 = std::rotl(a10 ^ d1, 1);
    const std::uint64_t b03 = std::rotl(a40 ^ d4, 27);
    const std::uint64_t b04 = std::rotl(a20 ^ d2, 62);
    const std::uint64_t b10 = std::rotl(a11 ^ d1, 44);
    const std::uint64_t b11 = std::rotl(a41 ^ d4, 20);
    const std::uint64_t b12 = std::rotl(a21 ^ d2, 6);
    const std::uint64_t b13 = std::rotl(a01 ^ d0, 36);
    const std::uint64_t b14 = std::rotl(a31 ^ d3, 55);
    const std::uint64_t b20 = std::rotl(a22 ^ d2, 43);
    const std::uint64_t b21 = std::rotl(a02 ^ d0, 3);
    const std::uint64_t b22 = std::rotl(a32 ^ d3, 25);
    const std::uint64_t b23 = std::rotl(a12 ^ d1, 10);
    const std::uint64_t b24 = std::rotl(a42 ^ d4, 39);
    const std::uint64_t b30 = std::rotl(a33 ^ d3, 21);
    const std::uint64_t b31 = std::rotl(a13 ^ d1, 45);
    const std::uint64_t b32 = std::rotl(a43 ^ d4, 8);
    const std::uint64_t b33 = std::rotl(a23 ^ d2, 15);
    const std::uint64_t b34 = std::rotl(a03 ^ d0, 41);
    const std::uint64_t b40 = std::rotl(a44 ^ d4, 14);
    const std::uint64_t b41 = std::rotl(a24 ^ d2, 61);
    const std::uint64_t b42 = std::rotl(a04 ^ d0, 18);
    const std::uint64_t b43 = std::rotl(a34 ^ d3, 56);
    const std::uint64_t b44 = std::rotl(a14 ^ d1, 2);
    // Chi mixes each lane with the next two of its row, wrapping at the end: a30 uses b40 and b00.
    // It must read the b values, as a row updated in place would feed changed lanes into later
    // ones.
    a00 = b00 ^ (~b10 & b20);
    a10 = b10 ^ (~b20 & b30);
    a20 = b20 ^ (~b30 & b40);
    a30 = b30 ^ (~b40 & b00);
    a40 = b40 ^ (~b00 & b10);
    a01 = b01 ^ (~b11 & b21);
    a11 = b11 ^ (~b21 & b31);
    a21 = b21 ^ (~b31 & b41);
    a31 = b31 ^ (~b41 & b01);
    a41 = b41 ^ (~b01 & b11);
    a02 = b02 ^ (~b12 & b22);
    a12 = b12 ^ (~b22 & b32);
    a22 = b22 ^ (~b32 & b42);
    a32 = b32 ^ (~b42 & b02);
    a42 = b42 ^ (~b02 & b12);
    a03 = b03 ^ (~b13 & b23);
    a13 = b13 ^ (~b23 & b33);
    a23 = b23 ^ (~b33 & b43);
    a33 = b33 ^ (~b43 & b03);
    a43 = b43 ^ (~b03 & b13);
    a04 = b04 ^ (~b14 & b24);
    a14 = b14 ^ (~b24 & b34);
    a24 = b24 ^ (~b34 & b44);
    a34 = b34 ^ (~b44 & b04);
    a44 = b44 ^ (~b04 & b14);
    a00 ^= rc;
  }
  s[0] = a00;
  s[1] = a10;
  s[2] = a20;
  s[3] = a30;
  s[4] = a40;
  s[5] = a01;
  s[6] = a11;
  s[7] = a21;
  s[8] = a31;
  s[9] = a41;
  s[10] = a02;
  s[11] = a12;
  s[12] = a22;
  s[13] = a32;
  s[14] = a42;
  s[15] = a03;
  s[16] = a13;
  s[17] = a23;
  s[18] = a33;
  s[19] = a43;
  s[20] = a04;
  s[21] = a14;
  s[22] = a24;
  s[23] = a34;
  s[24] = a44;
}

// Starts at p[7] so that p[0] ends in the lowest byte: 01 02 followed by six zeros gives 0x0201.
// Working by bytes makes it independent of host byte order and alignment.
std::uint64_t load_le64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

Keccak256::Keccak256() : lanes_{}, position_(0) {}

Keccak256::~Keccak256() { sodium_memzero(lanes_.data(), sizeof lanes_); }

// Tops up a begun block, absorbs whole blocks, then keeps the tail. From position_ 130, 300 bytes
// split into 6 that complete the block, two blocks of 136 and a tail of 22, which becomes the new
// position_.
Keccak256& Keccak256::update(std::span<const std::uint8_t> data) {
  const std::uint8_t* p = data.data();
  std::size_t left = data.size();
  // Bytes enter the state little-endian within each lane.
  while (left > 0 && position_ != 0) {
    // Position 10, for example, is byte 2 of lane 1, hence a shift of 16.
    lanes_[position_ / 8] ^= std::uint64_t{*p++} << (8 * (position_ % 8));
    --left;
    if (++position_ == kRate) {
      keccak_f1600(lanes_);
      position_ = 0;
    }
  }
  // Bytes can be left here only with position_ at 0, so whole blocks line up with lane 0. They
  // fill 17 lanes; the other eight change only through the permutation.
  while (left >= kRate) {
    for (std::size_t i = 0; i < kRate / 8; ++i)
      lanes_[i] ^= load_le64(p + 8 * i);
    keccak_f1600(lanes_);
    p += kRate;
    left -= kRate;
  }
  // Fewer than kRate bytes remain, so position_ cannot reach kRate and no permutation is due.
  for (; left > 0; --left, ++position_)
    lanes_[position_ / 8] ^= std::uint64_t{*p++} << (8 * (position_ % 8));
  return *this;
}

std::array<std::uint8_t, 32> Keccak256::finalize() {
  // position_ is below kRate, so the padding fits in the current block. At position 135 both bits
  // fall in the same byte, making it 0x81.
  lanes_[position_ / 8] ^= std::uint64_t{0x01} << (8 * (position_ % 8));
  lanes_[(kRate - 1) / 8] ^= std::uint64_t{0x80} << (8 * ((kRate - 1) % 8));
  keccak_f1600(lanes_);
  std::array<std::uint8_t, 32> out;
  // The 32 bytes fit within one block's rate, so a single permutation yields the whole digest.
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<std::uint8_t>(lanes_[i / 8] >> (8 * (i % 8)));
  // This wipe is also the reset: the next message needs zero lanes and position_ 0.
  sodium_memzero(lanes_.data(), sizeof lanes_);
  position_ = 0;
  return out;
}

std::array<std::uint8_t, 32> keccak256(std::span<const std::uint8_t> data) {
  return Keccak256().update(data).finalize();
}

}  // namespace crypto::hash
