// Whether the tests run under a user-mode emulator: a cross build's suite
// under qemu-user (CMake's CMAKE_CROSSCOMPILING_EMULATOR, which sets
// QUORV_TEST_EMULATOR to the emulator's name; scripts/cross-test). Such an
// emulator translates the target's system calls for this kernel, and some of
// what the kernel offers a native process is not there: seccomp filters
// (qemu refuses them), ptrace of the target's code (strace and gdb see
// qemu), the kernel's flags of the target's mappings, RLIMIT_DATA (qemu
// ignores it). A test of those skips there with the reason, after whatever
// of it does not need them has run; the native suite tests them.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace test_support {

// The emulator's name, or "" for a native run.
inline std::string emulator() {
  const char* name = std::getenv("QUORV_TEST_EMULATOR");
  return name != nullptr ? name : "";
}

}  // namespace test_support

// Ends the test as skipped under an emulator, saying what the emulator does
// not offer; does nothing in a native run.
#define QUORV_SKIP_UNDER_EMULATOR(what)                                      \
  do {                                                                       \
    if (!::test_support::emulator().empty())                                 \
      GTEST_SKIP() << "under " << ::test_support::emulator() << ": " << what \
                   << " (the native suite tests it)";                        \
  } while (false)
