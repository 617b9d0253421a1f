// SPDX-License-Identifier: MIT
// The constant-time harness's case for proofsmith's own secret path: its
// draw (which marks what it draws as secret) and the key file written from
// it by tools::PreparedFile, in a fresh folder, read back and compared.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "draw.h"
#include "harness.h"
#include "tools/file.h"
#include "util/ct_check.h"
#include "util/secret.h"

namespace ct {

bool proofsmith_draw_and_key() {
  util::Secret<std::array<std::uint8_t, 32>> x;
  proofsmith::draw_secret(*x);

  std::string folder =
      std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
      "/quorv-ct.XXXXXX";
  if (::mkdtemp(folder.data()) == nullptr) {
    std::perror("ct_generate: mkdtemp");
    return false;
  }
  const std::string path = folder + "/key";
  bool written = false;
  {
    tools::PreparedFile key;
    written =
        key.prepare(path, *x, 0600, true, "the new secret key") && key.name();
  }
  // Public from here on: the copy is only compared with what the file holds.
  std::array<std::uint8_t, 32> copy = reveal(*x);
  x.wipe();
  std::vector<std::uint8_t> file(64);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const ssize_t got = fd < 0 ? -1 : ::read(fd, file.data(), file.size());
  if (fd >= 0) ::close(fd);
  file.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
  ::unlink(path.c_str());
  ::rmdir(folder.c_str());
  const bool ok =
      expect(written, "tools::PreparedFile writes the key") &&
      expect((copy[31] >> 4) == 0, "proofsmith's draw is below 2^252") &&
      expect(file == std::vector<std::uint8_t>(copy.begin(), copy.end()),
             "the key file holds the secret drawn");
  util::wipe_bytes(copy.data(), copy.size());
  util::wipe_bytes(file.data(), file.size());
  if (ok) std::printf("ct_generate: proofsmith: secret drawn, key written\n");
  return ok;
}

}  // namespace ct
