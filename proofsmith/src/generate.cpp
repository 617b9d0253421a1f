// proofsmith PATH: draws a secret x < 2^252, proves that x·B (Ed25519) and
// x·G (secp256k1) share it, writes the proof to PATH and x to PATH.key.
//
// Exit status: 0 on success; 1 after an I/O failure ("Error: " and the I/O
// error's debug form on standard error); 101 after a fatal stop.
#include <fcntl.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "crypto/dleq/proof.h"
#include "crypto/dleq/proof_codec.h"
#include "crypto/random/os.h"
#include "diagnostics/debug_form.h"
#include "diagnostics/fatal.h"
#include "diagnostics/io_error.h"
#include "tools/file.h"
#include "tools/output.h"
#include "tools/process.h"
#include "util/result.h"
#include "util/secret.h"

namespace {

using diagnostics::IoError;

// The fixed location that a run without a path reports.
constexpr diagnostics::Location kMissingPath{"src/generate", 18, 39};

// The files of one run; they stay open until the end, key file closed first.
struct Outputs {
  std::optional<tools::File> proof;
  std::optional<tools::File> key;

  void close() {
    if (key) key->close();
    if (proof) proof->close();
  }
};

// The fallible sequence: open and write the proof file, then the key file.
// The key file is narrowed to 0600 before a secret byte enters it, also when
// it existed with wider permissions.
util::Result<void, IoError> write_outputs(const std::string& path,
                                          std::span<const std::uint8_t> proof,
                                          std::span<const std::uint8_t> key,
                                          Outputs& out) {
  auto proof_file = tools::File::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (!proof_file) return util::Unexpected(std::move(proof_file).error());
  out.proof.emplace(std::move(*proof_file));
  if (auto r = out.proof->write_all(proof); !r) {
    return util::Unexpected(std::move(r).error());
  }

  auto key_file =
      tools::File::open(path + ".key", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!key_file) return util::Unexpected(std::move(key_file).error());
  out.key.emplace(std::move(*key_file));
  if (auto r = out.key->set_mode(0600); !r) {
    return util::Unexpected(std::move(r).error());
  }
  if (auto r = out.key->write_all(key); !r) {
    return util::Unexpected(std::move(r).error());
  }
  return {};
}

void report_error(const IoError& error) {
  const std::string report = "Error: " + debug(error) + "\n";
  // Nothing is left to do if standard error fails too.
  (void)tools::write_all(
      2, std::span(reinterpret_cast<const std::uint8_t*>(report.data()),
                   report.size()));
}

}  // namespace

int main(int argc, char** argv) {
  tools::start_process();
  const std::vector<std::string> args = tools::collect_args(argc, argv);

  // The 32 secret bytes; wiped when they die and on every exit we control.
  util::Secret<std::array<std::uint8_t, 32>> secret;
  crypto::random::os_fill(*secret);
  (*secret)[31] &= 0x0f;
  const crypto::dleq::DLEQProof proof =
      crypto::dleq::DLEQProof::generate(*secret);
  const std::vector<std::uint8_t> proof_bytes =
      consensus::as_canonical_bytes(proof);

  // Checked only now, after the full generation: a run without a path costs
  // the same time and touches no file.
  if (args.size() < 2) {
    secret.wipe();
    diagnostics::panic("called `Option::unwrap()` on a `None` value",
                       kMissingPath);
  }
  const std::string& path = args[1];

  Outputs outputs;
  auto written = write_outputs(path, proof_bytes, *secret, outputs);
  secret.wipe();
  if (!written) {
    outputs.close();
    report_error(written.error());
    return 1;
  }

  tools::print_stdout("successfully wrote dleq_proof to " +
                      diagnostics::debug_str(path) + " and key to " +
                      diagnostics::debug_str(path) + ".key\n");
  outputs.close();
  return 0;
}
