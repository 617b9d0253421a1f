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
#include "tools/file.h"
#include "tools/output.h"
#include "tools/process.h"
#include "util/hex.h"

namespace {

using diagnostics::Location;

constexpr Location kMissingPath{"src/verify", 14, 39};
constexpr Location kOpen{"src/verify", 15, 43};
constexpr Location kMetadata{"src/verify", 16, 44};
constexpr Location kRead{"src/verify", 19, 25};
constexpr Location kDecode{"src/verify", 20, 67};
constexpr Location kSecpKeyAtInfinity{"src/verify", 33, 56};
constexpr Location kVerify{"src/verify", 35, 10};

}  // namespace

int main(int argc, char** argv) {
  tools::start_process();
  const std::vector<std::string> args = tools::collect_args(argc, argv);
  if (args.size() < 2) {
    diagnostics::panic("called `Option::unwrap()` on a `None` value",
                       kMissingPath);
  }

  tools::File file = diagnostics::expect(tools::File::open(args[1], O_RDONLY),
                                         "no file found", kOpen);
  // The size of the descriptor just opened, not a second look-up by path
  // that could name another file by now.
  const std::uint64_t size =
      diagnostics::expect(file.size(), "unable to read metadata", kMetadata);
  // Read to the end, whatever the size said (pipes and /proc files report 0),
  // but never more than one byte past the largest encoding; the buffer is
  // reserved up to that cap, so a file of any larger size is refused at
  // decoding, whatever the machine's memory.
  constexpr std::size_t kReadCap = consensus::kLargestProofEncoding + 1;
  std::vector<std::uint8_t> bytes;
  tools::reserve_or_abort(bytes, std::min<std::uint64_t>(size, kReadCap));
  diagnostics::expect(file.read_to_end(bytes, kReadCap), "buffer overflow",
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
