// SPDX-License-Identifier: MIT
// The second line of a fatal stop tells how to get a stack backtrace; the
// command it gives must work as printed, run by a script without a terminal.
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "programs/harness.h"

namespace programs_test {
namespace {

// A word quoted for the shell.
std::string sh_quote(const std::string& word) {
  std::string out(1, '\'');
  for (char c : word) {
    if (c == '\'') {
      out.append("'\\''");
    } else {
      out.push_back(c);
    }
  }
  out.push_back('\'');
  return out;
}

TEST(BacktraceHint, CommandAsPrintedShowsTheStoppingFrames) {
  if (::access("/usr/bin/gdb", X_OK) != 0)
    GTEST_SKIP() << "no gdb (scripts/setup installs it)";
  QUORV_SKIP_UNDER_EMULATOR("gdb would trace the emulator, not the program");
  TempDir dir;
  struct Case {
    std::string program;
    std::vector<std::string> args;
  } cases[] = {
      {program_path("proofcheck"), {dir.file("missing")}},
      // No path: the stop comes after a full generation.
      {program_path("proofsmith"), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    const Result stop = run(c.program, c.args);
    std::smatch hint;
    ASSERT_TRUE(
        std::regex_search(stop.err, hint,
                          std::regex("\nnote: run `([^`]*)` to print a stack "
                                     "backtrace\n$")))
        << stop.err;
    std::string command = hint[1];
    const std::string placeholder = "PROGRAM ARGUMENTS...";
    const std::size_t at = command.find(placeholder);
    ASSERT_NE(at, std::string::npos) << command;
    std::string words = sh_quote(c.program);
    for (const std::string& a : c.args) {
      words.push_back(' ');
      words.append(sh_quote(a));
    }
    command.replace(at, placeholder.size(), words);

    // A script: no terminal on any stream, no controlling terminal.
    Options script;
    script.new_session = true;
    script.cwd = dir.path().string();
    const Result r = run("/bin/sh", {"-c", command}, script);
    const std::string all = r.out + r.err;
    if (all.find("ptrace: Operation not permitted") != std::string::npos)
      GTEST_SKIP() << "gdb cannot trace here";
    // The frames from the exit call up to main, through the fatal stop (on
    // i386 frame #0 is the kernel's system call entry, __kernel_vsyscall, and
    // the exit call frame #1).
    EXPECT_TRUE(std::regex_search(all, std::regex("\n#[01] [^\n]*_exit")))
        << all;
    EXPECT_TRUE(std::regex_search(
        all, std::regex("\n#[1-9][0-9]* [^\n]*diagnostics::panic")))
        << all;
    EXPECT_TRUE(
        std::regex_search(all, std::regex("\n#[1-9][0-9]* [^\n]* main ")))
        << all;
    EXPECT_EQ(all.find("No stack."), std::string::npos) << all;
  }
}

}  // namespace
}  // namespace programs_test
