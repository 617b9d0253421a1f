// SPDX-License-Identifier: MIT
// proofsmith PATH: draws a secret x < 2^252, proves that x·B (Ed25519) and
// x·G (secp256k1) share it, writes the proof to PATH and x to PATH.key.
//
// Exit status: 0 on success; 1 after an I/O failure ("Error: " and the I/O
// error's debug form on standard error); 101 after a fatal stop.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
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

// How the proof reaches PATH.
struct ProofTarget {
  // Written through an open descriptor, as it is: a FIFO, a device, a
  // terminal (or what a trusted link leads to). Otherwise a new file is
  // renamed over PATH.
  bool in_place = false;
  bool follow = false;  // in place, through a trusted symbolic link
  mode_t mode = 0666;   // of the new file
  bool exact = false;   // `mode` exactly (the old file's), not 0666 - umask
};

// Looks at PATH without following it. A regular file is replaced (its other
// names keep the old proof) and its permission bits carried over; a missing
// one is made. A symbolic link is followed only when it belongs to the caller
// or to the folder's owner (the rule of the kernel's protected_symlinks,
// whatever that setting is): then, to a FIFO, a device, a socket or a
// terminal the proof is written through it, and where it leads to a regular
// file or nowhere the link itself is replaced. Another user's link is never
// followed: it is replaced where the folder allows (the rename fails where it
// does not, before any name has changed). A FIFO, a device or a socket at
// PATH itself is written in place; a directory fails with code 21.
util::Result<ProofTarget, IoError> choose_target(int folder,
                                                 const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string name =
      slash == std::string::npos ? path : path.substr(slash + 1);
  ProofTarget target;
  struct stat at {};
  // As open(2) says: "" names nothing, "dir/" a directory.
  if (name.empty())
    return util::Unexpected(IoError::os(path.empty() ? ENOENT : EISDIR));
  if (::fstatat(folder, name.c_str(), &at, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return target;
    return util::Unexpected(IoError::last_os());
  }
  if (S_ISREG(at.st_mode)) {
    target.mode = at.st_mode & 0777;
    target.exact = true;
    return target;
  }
  if (S_ISDIR(at.st_mode)) return util::Unexpected(IoError::os(EISDIR));
  if (!S_ISLNK(at.st_mode)) {
    target.in_place = true;
    return target;
  }
  struct stat folder_status {};
  if (::fstat(folder, &folder_status) != 0)
    return util::Unexpected(IoError::last_os());
  const bool trusted =
      at.st_uid == ::geteuid() || at.st_uid == folder_status.st_uid;
  struct stat led_to {};
  if (!trusted || ::fstatat(folder, name.c_str(), &led_to, 0) != 0 ||
      S_ISREG(led_to.st_mode))
    return target;  // the link replaced by a new file
  target.in_place = true;
  target.follow = true;
  return target;
}

// The fallible sequence. First the folder is locked (a name that stays while
// the files in it are replaced), so that runs into one folder take turns; the
// wait for another's lock can be interrupted, since nothing has changed yet.
// Then, with every signal held, the key is made ready, complete and on disk
// but not yet named, before anything at either path changes: every failure
// up to there (no room, no free inode, no right to create a file, a
// read-only or unopenable folder) leaves both paths as they were. Then the
// proof: a new file, complete and flushed, renamed over PATH (a FIFO, a
// terminal or a device, which PATH may be on purpose, is written as it is).
// Only then does the key take its name, replacing whatever was at the key
// path, and the key path is checked to be the file written.
util::Result<void, IoError> write_outputs(const std::string& path,
                                          const std::string& key_path,
                                          std::span<const std::uint8_t> proof,
                                          std::span<const std::uint8_t> key) {
  auto folder = tools::lock_folder_of(path);
  if (!folder) return util::Unexpected(std::move(folder).error());
  const tools::SignalHold hold;
  // Declared after the hold, so that a file left unnamed is removed before
  // the signals are let through.
  tools::PreparedFile key_file, proof_file;
  auto target = choose_target(folder->fd(), path);
  if (!target) return util::Unexpected(std::move(target).error());
  if (auto r =
          key_file.prepare(key_path, key, 0600, true, "the new secret key");
      !r)
    return r;
  if (target->in_place) {
    auto opened =
        tools::File::open(path, O_WRONLY | (target->follow ? 0 : O_NOFOLLOW));
    if (!opened) return util::Unexpected(std::move(opened).error());
    if (auto r = opened->write_all(proof); !r) return r;
    if (auto r = opened->sync_if_regular(); !r) return r;
  } else {
    if (auto r = proof_file.prepare(path, proof, target->mode, target->exact,
                                    "a new proof");
        !r)
      return r;
    if (auto r = proof_file.name(); !r) return r;
  }
  if (auto r = key_file.name(); !r) return r;
  // In a folder where others may rename, another user could have put
  // something else at the key path between the link and the rename.
  auto ours = key_file.still_named();
  if (!ours) return util::Unexpected(std::move(ours).error());
  if (!*ours) {
    return util::Unexpected(IoError::with_message(
        diagnostics::ErrorKind::Other,
        "the key path is not the key file written: another process replaced "
        "it; the new secret is lost"));
  }
  return {};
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

  auto written = write_outputs(path, key_path, proof_bytes, *secret);
  secret.wipe();
  if (!written) {
    report_error(written.error());
    return 1;
  }

  tools::print_stdout(confirmation);
  return 0;
}
