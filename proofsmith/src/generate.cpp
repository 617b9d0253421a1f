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

// The fallible sequence: the proof file first (opened and written as given,
// since it may be a pipe or a device on purpose; flushed to disk when it is a
// regular file), then the key file, written as a new file of its own and
// renamed into place (tools::replace_file_privately), so that an old key is
// either left as it was or replaced whole, and nothing already at the key
// path is written through. `proof_file` stays open until the end.
util::Result<void, IoError> write_outputs(
    const std::string& path, std::span<const std::uint8_t> proof,
    std::span<const std::uint8_t> key, std::optional<tools::File>& proof_file) {
  auto opened = tools::File::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (!opened) return util::Unexpected(std::move(opened).error());
  proof_file.emplace(std::move(*opened));
  if (auto r = proof_file->write_all(proof); !r) {
    return util::Unexpected(std::move(r).error());
  }
  if (auto r = proof_file->sync_if_regular(); !r) {
    return util::Unexpected(std::move(r).error());
  }
  return tools::replace_file_privately(path + ".key", key);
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
  // No core file and no attaching while the secret is in memory.
  tools::make_undumpable();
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

  std::optional<tools::File> proof_file;
  auto written = write_outputs(path, proof_bytes, *secret, proof_file);
  secret.wipe();
  if (!written) {
    if (proof_file) proof_file->close();
    report_error(written.error());
    return 1;
  }

  tools::print_stdout("successfully wrote dleq_proof to " +
                      diagnostics::debug_str(path) + " and key to " +
                      diagnostics::debug_str(path) + ".key\n");
  proof_file->close();
  return 0;
}
