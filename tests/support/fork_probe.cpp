// SPDX-License-Identifier: MIT
// quorv_fork_probe: what a forking server or a container's init can do to
// the library, each run in a fresh process (tests/capi/fork_test.cpp runs it;
// nothing of the library has been used before the scenario starts).
//
//   quorv_fork_probe first-proof DELAY_US
//     A thread starts the process's first proof; after DELAY_US microseconds
//     the main thread forks. The child, under a 120-second alarm, proves and
//     checks a proof of its own. Exit 0 when the child did so, 3 when the
//     alarm ended it (it hung), 1 on any other failure.
//
//   quorv_fork_probe same-pid namespace|reused refused|ignored libc|raw
//     With MADV_WIPEONFORK refused (EINVAL) or accepted and not done (0, as
//     qemu-user does), two processes that have the same process id make a
//     proof of one x each, from one state seeded before they parted:
//       namespace: an init (pid 1) that has drawn forks a child into a new
//                  pid namespace, where the child is pid 1 again;
//       reused:    a process that has drawn forks a child and ends; the
//                  child forks a grandchild that gets the ended process's
//                  id back (ns_last_pid).
//     The forks are the C library's or the bare system call. Prints the
//     number of commitments and ring fields that the two proofs share and
//     exits 0; exits 77 when the system does not allow the scenario (no
//     seccomp, no pid namespace), 1 on a failure.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "quorv.h"
#include "support/raw_fork.h"
#include "support/seccomp.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kSkip = 77;

std::array<std::uint8_t, 32> some_secret() {
  std::array<std::uint8_t, 32> x{};
  for (std::size_t i = 0; i < 32; ++i)
    x[i] = static_cast<std::uint8_t>(0x5a ^ (i * 37));
  x[31] &= 0x0f;
  return x;
}

Bytes prove(const std::array<std::uint8_t, 32>& x) {
  Bytes proof(QUORV_PROOF_SIZE);
  if (quorv_prove(proof.data(), proof.size(), nullptr, x.data()) != QUORV_OK)
    proof.clear();
  return proof;
}

bool checks(const Bytes& proof) {
  return quorv_check(proof.data(), proof.size(), nullptr, nullptr, 0) ==
         QUORV_OK;
}

int first_proof(long delay_us) {
  const auto x = some_secret();
  bool first_ok = false;
  std::thread first([&] { first_ok = checks(prove(x)); });
  std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Far longer than a proof and its check take, even in the sanitizer
    // build on a loaded machine: only a wait that never ends reaches it.
    ::alarm(120);
    ::_exit(checks(prove(x)) ? 0 : 1);
  }
  first.join();
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !first_ok) return 1;
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) return 3;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}

pid_t fork_by(bool raw) { return raw ? test_support::raw_fork() : ::fork(); }

bool send(int fd, const Bytes& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The layout of a 252-bit proof: the Ed25519 list, the secp256k1 list, the
// rings (six 32-byte fields each).
std::vector<std::string> elements(const Bytes& proof) {
  constexpr std::size_t kBits = 252, kEd = 2, kSecp = kEd + kBits * 32 + 2,
                        kRings = kSecp + kBits * 33 + 2;
  std::vector<std::string> out;
  const auto at = [&](std::size_t offset, std::size_t n) {
    out.emplace_back(reinterpret_cast<const char*>(proof.data()) + offset, n);
  };
  for (std::size_t i = 0; i < kBits; ++i) at(kEd + 32 * i, 32);
  for (std::size_t i = 0; i < kBits; ++i) at(kSecp + 33 * i, 33);
  for (std::size_t i = 0; i < kBits * 6; ++i) at(kRings + 32 * i, 32);
  return out;
}

// Runs `body` in a thread of its own (a generator state of its own, made
// under the filter), after the filter that refuses or ignores the wipe.
// Returns the body's exit code; kSkip when the filter cannot be installed.
template <class Body>
int in_filtered_thread(bool ignored, Body body) {
  int code = 1;
  std::thread([&] {
    if (!test_support::refuse_syscall(SYS_madvise, 2, 0xffffffffu,
                                      MADV_WIPEONFORK, ignored ? 0 : EINVAL)) {
      code = kSkip;
      return;
    }
    code = body();
  }).join();
  return code;
}

// Waits for `pid`; true when it exited with 0.
bool exited_cleanly(pid_t pid) {
  int status = 0;
  return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// In the init of a fresh pid namespace (pid 1): draws, moves its future
// children to a new namespace, forks; parent and child each prove x and send
// the proof down `out_a` and `out_b`.
int namespace_scenario(bool raw, int out_a, int out_b) {
  const auto x = some_secret();
  if (prove(x).empty()) return 1;  // the state is seeded here, in pid 1
  if (::unshare(CLONE_NEWPID) != 0) return kSkip;
  const pid_t pid = fork_by(raw);
  if (pid == 0) {
    ::alarm(300);
    ::_exit(::getpid() == 1 && send(out_b, prove(x)) ? 0 : 1);
  }
  if (pid < 0) return 1;
  const bool sent = send(out_a, prove(x));
  return sent && exited_cleanly(pid) ? 0 : 1;
}

// In the init of a fresh pid namespace: forks B, which draws, forks C and
// proves; once B has ended, C sets the namespace's last pid so that its
// child D gets B's id, and D proves.
int reused_scenario(bool raw, int out_a, int out_b) {
  const auto x = some_secret();
  int gate[2];  // closed by B when it has proved: C may go on
  if (::pipe(gate) != 0) return 1;
  const pid_t b = fork_by(raw);
  if (b == 0) {
    ::alarm(300);
    if (prove(x).empty()) ::_exit(1);  // seeded in B
    const pid_t b_pid = ::getpid();
    const pid_t c = fork_by(raw);
    if (c == 0) {
      ::close(gate[1]);
      char byte;
      while (::read(gate[0], &byte, 1) > 0) {
      }
      // B has ended (its end closed the gate); the init reaps it.
      for (int tries = 0; ::kill(b_pid, 0) == 0 && tries < 1000; ++tries)
        ::usleep(1000);
      const int fd = ::open("/proc/sys/kernel/ns_last_pid", O_WRONLY);
      const std::string last = std::to_string(b_pid - 1);
      if (fd < 0 || ::write(fd, last.data(), last.size()) !=
                        static_cast<ssize_t>(last.size()))
        ::_exit(kSkip);
      ::close(fd);
      const pid_t d = fork_by(raw);
      if (d == 0) ::_exit(::getpid() == b_pid && send(out_b, prove(x)) ? 0 : 4);
      int status = 0;
      if (d < 0 || ::waitpid(d, &status, 0) != d || !WIFEXITED(status))
        ::_exit(1);
      ::_exit(WEXITSTATUS(status));
    }
    ::_exit(c > 0 && send(out_a, prove(x)) ? 0 : 1);
  }
  ::close(gate[0]);
  ::close(gate[1]);
  if (b < 0) return 1;
  // The init reaps B (whose id then becomes free) and every orphan.
  int result = 0;
  for (;;) {
    int status = 0;
    const pid_t done = ::wait(&status);
    if (done < 0) break;
    if (!WIFEXITED(status)) {
      result = 1;
    } else if (WEXITSTATUS(status) != 0 && result == 0) {
      result = WEXITSTATUS(status) == 4 ? 1 : WEXITSTATUS(status);
    }
  }
  return result;
}

int same_pid(std::string_view how, bool ignored, bool raw) {
  int a[2], b[2];
  if (::pipe(a) != 0 || ::pipe(b) != 0) return 1;
  if (::unshare(CLONE_NEWPID) != 0) return kSkip;
  const pid_t init = ::fork();
  if (init == 0) {
    ::close(a[0]);
    ::close(b[0]);
    ::alarm(600);
    const int code = in_filtered_thread(ignored, [&] {
      return how == "namespace" ? namespace_scenario(raw, a[1], b[1])
                                : reused_scenario(raw, a[1], b[1]);
    });
    ::_exit(code);
  }
  ::close(a[1]);
  ::close(b[1]);
  // Both pipes read at once (no thread here: a fork while another thread
  // holds the sanitizer's allocator lock would leave the init waiting).
  Bytes proof_a, proof_b;
  pollfd fds[2] = {{a[0], POLLIN, 0}, {b[0], POLLIN, 0}};
  Bytes* into[2] = {&proof_a, &proof_b};
  for (int open_ends = 2; open_ends > 0;) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    for (int k = 0; k < 2; ++k) {
      if (fds[k].fd < 0 || fds[k].revents == 0) continue;
      std::uint8_t chunk[4096];
      const ssize_t n = ::read(fds[k].fd, chunk, sizeof chunk);
      if (n > 0) {
        into[k]->insert(into[k]->end(), chunk, chunk + n);
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[k].fd);
        fds[k].fd = -1;
        --open_ends;
      }
    }
  }
  int status = 0;
  if (init < 0 || ::waitpid(init, &status, 0) != init || !WIFEXITED(status))
    return 1;
  if (WEXITSTATUS(status) != 0) return WEXITSTATUS(status);
  if (proof_a.size() != QUORV_PROOF_SIZE || proof_b.size() != QUORV_PROOF_SIZE)
    return 1;
  const std::vector<std::string> seen = elements(proof_a);
  const std::set<std::string> in_a(seen.begin(), seen.end());
  std::size_t shared = 0;
  for (const std::string& e : elements(proof_b)) shared += in_a.count(e);
  std::printf("%zu\n", shared);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "first-proof")
    return first_proof(std::strtol(std::string(args[1]).c_str(), nullptr, 10));
  if (args.size() == 4 && args[0] == "same-pid" &&
      (args[1] == "namespace" || args[1] == "reused") &&
      (args[2] == "refused" || args[2] == "ignored") &&
      (args[3] == "libc" || args[3] == "raw"))
    return same_pid(args[1], args[2] == "ignored", args[3] == "raw");
  std::fprintf(stderr,
               "usage: quorv_fork_probe first-proof DELAY_US\n"
               "       quorv_fork_probe same-pid namespace|reused "
               "refused|ignored libc|raw\n");
  return 2;
}
