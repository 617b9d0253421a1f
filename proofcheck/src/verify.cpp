// SPDX-License-Identifier: MIT
// proofcheck PATH: decodes the proof in PATH, derives both public keys from
// its commitments, verifies it against them and prints the keys.
//
// Output on success, one line: the compressed Ed25519 key, then the affine x
// and y of the secp256k1 key (32 bytes big-endian each), in lowercase hex
// separated by spaces. Every failure is a fatal stop (exit 101) at one of the
// fixed locations below.
#include <fcntl.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "crypto/dleq/keys.h"
#include "crypto/dleq/proof.h"
#include "crypto/dleq/proof_codec.h"
#include "diagnostics/fatal.h"
#include "diagnostics/texts.h"
#include "tools/file.h"
#include "tools/output.h"
#include "tools/process.h"
#include "util/hex.h"

namespace {

namespace texts = diagnostics::texts;
using namespace diagnostics::texts::verify;

}  // namespace

int main(int argc, char** argv) {
  tools::start_process();
  const std::vector<std::string> args = tools::collect_args(argc, argv);
  if (args.size() < 2) {
    diagnostics::panic(texts::kUnwrapNone, kMissingPath);
  }

  tools::File file = diagnostics::expect(tools::File::open(args[1], O_RDONLY),
                                         texts::kNoFile, kOpen);
  // The size of the descriptor just opened, not a second look-up by path
  // that could name another file by now.
  const std::uint64_t size =
      diagnostics::expect(file.size(), texts::kNoMetadata, kMetadata);
  // Read to the end, whatever the size said (pipes and /proc files report 0),
  // but never more than one byte past the largest encoding; the buffer is
  // reserved up to that cap, so a file of any larger size is refused at
  // decoding, whatever the machine's memory.
  constexpr std::size_t kReadCap = consensus::kLargestProofEncoding + 1;
  std::vector<std::uint8_t> bytes;
  tools::reserve_or_abort(bytes, std::min<std::uint64_t>(size, kReadCap));
  diagnostics::expect(file.read_to_end(bytes, kReadCap), texts::kBufferOverflow,
                      kRead);

  const crypto::dleq::DLEQProof proof = diagnostics::unwrap(
      consensus::from_canonical_bytes<crypto::dleq::DLEQProof>(bytes), kDecode);

  // The keys are the sums of the commitments; verify shares them.
  const crypto::dleq::CommitmentSums sums = proof.commitment_sums();
  const crypto::dleq::PublicKeys keys = diagnostics::unwrap(
      crypto::dleq::PublicKeys::of(sums), kSecpKeyAtInfinity);

  diagnostics::unwrap(proof.verify(sums), kVerify);

  tools::print_stdout(util::to_hex(keys.ed25519_bytes()) + " " +
                      util::to_hex(keys.secp256k1_x()) + " " +
                      util::to_hex(keys.secp256k1_y()) + "\n");
  file.close();
  return 0;
}
