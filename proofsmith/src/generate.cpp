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
#include "diagnostics/debug_form.h"
#include "diagnostics/fatal.h"
#include "diagnostics/io_error.h"
#include "diagnostics/texts.h"
#include "draw.h"
#include "tools/file.h"
#include "tools/output.h"
#include "tools/process.h"
#include "util/result.h"
#include "util/secret.h"

namespace {

using diagnostics::IoError;
namespace texts = diagnostics::texts;

// The fallible sequence. The key is made ready first, complete and on disk
// but not yet named, before anything at either path changes: every failure
// up to there (no room, no free inode, no right to create a file, a missing,
// read-only or unopenable folder) leaves both paths as they were. Then the
// proof file: opened without truncation; when it is a regular file, locked
// (so that a second run on the same path waits until this one has named its
// key) and only then emptied; a pipe, a terminal or a device (which it may be
// on purpose) is written as it is. Then written and flushed. Only then does the
// key take its name, replacing whatever was at the key path. `proof_file` stays
// open, and locked, until the end.
util::Result<void, IoError> write_outputs(
    const std::string& path, const std::string& key_path,
    std::span<const std::uint8_t> proof, std::span<const std::uint8_t> key,
    tools::PrivateFile& key_file, std::optional<tools::File>& proof_file) {
  if (auto r = key_file.prepare(key_path, key); !r) return r;
  auto opened = tools::File::open(path, O_WRONLY | O_CREAT, 0666);
  if (!opened) return util::Unexpected(std::move(opened).error());
  proof_file.emplace(std::move(*opened));
  auto regular = proof_file->is_regular();
  if (!regular) return util::Unexpected(std::move(regular).error());
  if (*regular) {
    if (auto r = proof_file->lock_exclusive(); !r) return r;
    if (auto r = proof_file->truncate(); !r) return r;
  }
  if (auto r = proof_file->write_all(proof); !r) return r;
  if (auto r = proof_file->sync_if_regular(); !r) return r;
  return key_file.name();
}

void report_error(const IoError& error) {
  const std::string report = std::string(texts::kErrorReport[0]) +
                             debug(error) + texts::kErrorReport[1];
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
  proofsmith::draw_secret(*secret);
  const crypto::dleq::DLEQProof proof =
      crypto::dleq::DLEQProof::generate(*secret);
  const std::vector<std::uint8_t> proof_bytes =
      consensus::as_canonical_bytes(proof);

  // Checked only now, after the full generation: a run without a path costs
  // the same time and touches no file.
  if (args.size() < 2) {
    secret.wipe();
    diagnostics::panic(texts::kUnwrapNone, texts::generate::kMissingPath);
  }
  const std::string& path = args[1];
  // Every path and line the rest needs, built before the first file is
  // touched: an allocation that fails here leaves both files as they were.
  const std::string key_path = path + ".key";
  const std::string confirmation =
      texts::kConfirmation[0] + diagnostics::debug_str(path) +
      texts::kConfirmation[1] + diagnostics::debug_str(path) +
      texts::kConfirmation[2];

  std::optional<tools::File> proof_file;
  tools::PrivateFile key_file;
  auto written =
      write_outputs(path, key_path, proof_bytes, *secret, key_file, proof_file);
  secret.wipe();
  if (!written) {
    key_file.discard();
    if (proof_file) proof_file->close();
    report_error(written.error());
    return 1;
  }

  tools::print_stdout(confirmation);
  proof_file->close();
  return 0;
}
