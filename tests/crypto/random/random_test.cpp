// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "crypto/random/os.h"
#include "crypto/random/thread_rng.h"
#include "support/emulator.h"
#include "support/raw_fork.h"
#include "support/seccomp.h"

namespace {

using crypto::random::os_fill;
using crypto::random::thread_rng;
using crypto::random::ThreadRng;

std::size_t popcount(std::span<const std::uint8_t> bytes) {
  std::size_t ones = 0;
  for (std::uint8_t b : bytes)
    ones += static_cast<std::size_t>(std::popcount(b));
  return ones;
}

// Catches stuck output (a key that is never replaced repeats a block, a
// missed chunk leaves zeros): every 32-byte block of `bytes` is distinct and
// the bit count is within 8 standard deviations of half.
void expect_random_looking(std::span<const std::uint8_t> bytes) {
  ASSERT_EQ(bytes.size() % 32, 0u);
  std::set<std::array<std::uint8_t, 32>> blocks;
  for (std::size_t i = 0; i < bytes.size(); i += 32) {
    std::array<std::uint8_t, 32> block;
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(i), 32,
                block.begin());
    blocks.insert(block);
  }
  EXPECT_EQ(blocks.size(), bytes.size() / 32) << "a 32-byte block repeats";
  const double bits = 8.0 * static_cast<double>(bytes.size());
  const double deviation = static_cast<double>(popcount(bytes)) - bits / 2;
  EXPECT_LT(std::abs(deviation), 8 * std::sqrt(bits) / 2);
}

TEST(OsFillTest, FillsWholeBuffersOfAnySize) {
  // Above 256 bytes getrandom may return short reads, which must be resumed.
  std::vector<std::uint8_t> big(1 << 20);
  os_fill(big);
  expect_random_looking(big);
  os_fill({});
}

// getrandom fails with EFAULT on an unmapped page; the stop must carry the
// errno text and number.
TEST(OsFillDeathTest, FailureIsAFatalStopWithTheOsError) {
  const long page = sysconf(_SC_PAGESIZE);
  void* p = mmap(nullptr, static_cast<std::size_t>(page), PROT_NONE,
                 MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(p, MAP_FAILED);
  std::span<std::uint8_t> bad(static_cast<std::uint8_t*>(p), 16);
  EXPECT_EXIT(os_fill(bad), testing::ExitedWithCode(101),
              "panicked at 'Error: getrandom failed: Bad address \\(os error "
              "14\\)', quorv_core/src/crypto/random/os.cpp:");
  munmap(p, static_cast<std::size_t>(page));
}

TEST(ThreadRngTest, SmallAndLargeFillsAcrossReseeds) {
  ThreadRng& rng = thread_rng();
  // Many small calls (each re-keys) and then one call that spans several
  // 64 KiB reseed intervals.
  std::vector<std::uint8_t> out(3 * ThreadRng::kReseedInterval);
  for (std::size_t i = 0; i < out.size(); i += 32)
    rng.fill(std::span(out).subspan(i, 32));
  expect_random_looking(out);
  std::vector<std::uint8_t> large(5 * ThreadRng::kReseedInterval + 96);
  rng.fill(large);
  expect_random_looking(large);
  // No overlap between the two runs either.
  std::vector<std::uint8_t> both(out);
  both.insert(both.end(), large.begin(), large.end());
  expect_random_looking(both);
}

TEST(ThreadRngTest, OddSizesAreFilledCompletely) {
  ThreadRng& rng = thread_rng();
  for (std::size_t n : {1u, 31u, 33u, 63u, 64u, 65u, 1000u}) {
    // A tail left unwritten would keep the 0xAA fill; over 8 tries the
    // chance that one byte stays 0xAA by luck is 8/256 per byte, so demand
    // that the last byte changes at least once.
    bool last_changed = false;
    for (int t = 0; t < 8; ++t) {
      std::vector<std::uint8_t> buf(n, 0xAA);
      rng.fill(buf);
      last_changed |= buf.back() != 0xAA;
    }
    EXPECT_TRUE(last_changed) << n;
  }
}

TEST(ThreadRngTest, EachThreadHasItsOwnStream) {
  std::array<std::uint8_t, 64> here;
  ThreadRng* here_rng = &thread_rng();
  EXPECT_EQ(here_rng, &thread_rng());
  thread_rng().fill(here);
  std::array<std::uint8_t, 64> there;
  ThreadRng* there_rng = nullptr;
  std::thread([&] {
    there_rng = &thread_rng();
    thread_rng().fill(there);
  }).join();
  EXPECT_NE(here_rng, there_rng);
  EXPECT_NE(here, there);
}

// How a test forks: the C library's fork, which runs the pthread_atfork
// handlers, or the bare system call, which runs nothing.
enum class ForkBy { kLibc, kSyscall };

pid_t fork_by(ForkBy how) {
  return how == ForkBy::kLibc ? ::fork() : test_support::raw_fork();
}

using Draw = std::array<std::uint8_t, 64>;

// In a thread of its own (a state of its own, made after `refuse` ran):
// draws once, then forks two children, each of which draws and sends its
// bytes back, and draws again itself. Returns the three later draws, the
// parent's first.
std::vector<Draw> draws_across_fork(ForkBy how, bool refuse_wipe_on_fork) {
  std::vector<Draw> draws;
  std::string failure;
  std::thread([&] {
    if (refuse_wipe_on_fork &&
        !test_support::refuse_syscall(SYS_madvise, 2, 0xffffffffu,
                                      MADV_WIPEONFORK, EINVAL)) {
      failure = "seccomp filter refused";
      return;
    }
    Draw before;
    thread_rng().fill(before);
    for (int child = 0; child < 2; ++child) {
      int fds[2];
      if (::pipe(fds) != 0) {
        failure = "pipe";
        return;
      }
      const pid_t pid = fork_by(how);
      if (pid == 0) {
        Draw mine;
        thread_rng().fill(mine);
        const bool sent = ::write(fds[1], mine.data(), mine.size()) ==
                          static_cast<ssize_t>(mine.size());
        ::_exit(sent ? 0 : 1);
      }
      ::close(fds[1]);
      Draw theirs{};
      const bool got =
          pid > 0 && ::read(fds[0], theirs.data(), theirs.size()) ==
                         static_cast<ssize_t>(theirs.size());
      ::close(fds[0]);
      int status = 0;
      if (pid > 0) ::waitpid(pid, &status, 0);
      if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        failure = "child failed";
        return;
      }
      draws.push_back(theirs);
    }
    Draw after;
    thread_rng().fill(after);
    draws.push_back(after);
  }).join();
  EXPECT_EQ(failure, "");
  return draws;
}

// The parent's two draws and its two children's are four different ones,
// with either way of forking.
void expect_no_shared_draws(bool refuse_wipe_on_fork) {
  for (ForkBy how : {ForkBy::kLibc, ForkBy::kSyscall}) {
    SCOPED_TRACE(how == ForkBy::kLibc ? "fork()" : test_support::kRawForkName);
    const std::vector<Draw> draws = draws_across_fork(how, refuse_wipe_on_fork);
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_EQ(std::set<Draw>(draws.begin(), draws.end()).size(), 3u)
        << "two processes drew the same bytes";
  }
}

// Neither a forked child nor its sibling repeats the stream that the parent
// goes on with, whether or not the kernel (or an emulator) wipes the state's
// page in the child.
TEST(ThreadRngForkTest, NoTwoProcessesDrawTheSameBytes) {
  expect_no_shared_draws(false);
}

// The same where the kernel refuses MADV_WIPEONFORK (a seccomp filter).
TEST(ThreadRngForkTest, NoTwoProcessesDrawTheSameBytesWithoutWipeOnFork) {
  QUORV_SKIP_UNDER_EMULATOR("seccomp filters are refused");
  expect_no_shared_draws(true);
}

// The VmFlags of the mapping that holds `address` in /proc/self/smaps, or ""
// when no mapping holds it.
std::string vm_flags_at(const void* address) {
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  std::ifstream smaps("/proc/self/smaps");
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    std::uintptr_t start = 0, end = 0;
    char dash = 0;
    std::istringstream head(line);
    if (head >> std::hex >> start >> dash >> end && dash == '-') {
      inside = start <= at && at < end;
    } else if (inside && line.rfind("VmFlags:", 0) == 0) {
      return line;
    }
  }
  return "";
}

// The state sits on a page that a fork wipes and a core file leaves out, and
// that page is given back when its thread ends.
TEST(ThreadRngForkTest, StateIsOnAWipedPageReleasedWhenTheThreadEnds) {
  const void* state = nullptr;
  std::string flags;
  std::thread([&] {
    std::array<std::uint8_t, 16> bytes;
    thread_rng().fill(bytes);
    state = &thread_rng();
    flags = vm_flags_at(state);
  }).join();
  const long page = sysconf(_SC_PAGESIZE);
  void* page_start =
      reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(state) &
                              ~(static_cast<std::uintptr_t>(page) - 1));
  // msync fails with ENOMEM on memory that is no longer mapped.
  EXPECT_EQ(::msync(page_start, static_cast<std::size_t>(page), MS_ASYNC), -1);
  EXPECT_EQ(errno, ENOMEM);
  QUORV_SKIP_UNDER_EMULATOR(
      "the kernel's VmFlags show the emulator's mapping; the release was "
      "checked");
  EXPECT_NE(flags.find(" wf"), std::string::npos) << flags;
  EXPECT_NE(flags.find(" dd"), std::string::npos) << flags;
}

}  // namespace
