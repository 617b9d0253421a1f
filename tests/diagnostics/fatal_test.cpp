// SPDX-License-Identifier: MIT
#include "diagnostics/fatal.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "diagnostics/io_error.h"
#include "support/emulator.h"

namespace {

using diagnostics::ErrorKind;
using diagnostics::expect;
using diagnostics::IoError;
using diagnostics::Location;
using diagnostics::panic;
using diagnostics::unwrap;

// Checks that panic, and expect and unwrap on a failure, report a message with a location and end
// the process with status 101, while the successful forms hand their value back. EXPECT_EXIT runs
// each stop in a child process and matches its standard error against a regular expression;
// literal and report_for build those patterns from plain text. The last test instead starts this
// same program again through the shell, with only the disabled helper selected, and runs the
// command quoted in the report's note to see that it shows the panicking frames.
TEST(FatalStopDeathTest, ReportNamesMessageAndRepositoryRelativeLocation) {
  // The location is the caller's: this file, the line of the call, and the
  // column where the call starts.
  const std::string line = std::to_string(__LINE__ + 1);
  // Keep this call directly below the line that computes `line`, because the pattern contains that
  // number.
  EXPECT_EXIT(panic("is zero"), testing::ExitedWithCode(101),
              "^thread 'main' panicked at 'is zero', "
              "tests/diagnostics/fatal_test.cpp:" +
                  line + ":[0-9]+\nnote: run .*backtrace\n$");
}

TEST(FatalStopDeathTest, ExpectAndUnwrapStopOnlyOnFailure) {
  // The successful calls run in the test process itself, so a wrong stop here would end the whole
  // test program.
  expect(true, "unused");
  EXPECT_EQ(unwrap(std::optional<int>(7)), 7);
  std::string line = std::to_string(__LINE__ + 1);
  EXPECT_EXIT(expect(false, "x is zero"), testing::ExitedWithCode(101),
              "panicked at 'x is zero', tests/diagnostics/fatal_test.cpp:" +
                  line + ":");
  line = std::to_string(__LINE__ + 1);
  // The parentheses are escaped because this text is used as a regular expression, where a bare ()
  // is an empty group.
  EXPECT_EXIT(unwrap(std::optional<int>()), testing::ExitedWithCode(101),
              "panicked at 'called `Option::unwrap\\(\\)` on a `None` value', "
              "tests/diagnostics/fatal_test.cpp:" +
                  line + ":");
}

// A POSIX extended regular expression that matches `text` literally.
std::string literal(std::string_view text) {
  std::string out;
  for (char c : text) {
    // A character with a special meaning gets a backslash, so unwrap() becomes unwrap\(\); others,
    // newlines included, pass unchanged.
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos)
      out += '\\';
    out += c;
  }
  return out;
}

// The first line of the report for `message` at `where`, as a regex.
std::string report_for(std::string_view message, const Location& where) {
  std::string line = "thread 'main' panicked at '";
  line.append(message);
  line.append("', ").append(where.file).append(":");
  line.append(std::to_string(where.line)).append(":");
  line.append(std::to_string(where.column)).append("\n");
  // The anchor is added outside literal, which would escape it. There is no closing $, since the
  // note follows the first line.
  std::string pattern = "^";
  pattern += literal(line);
  return pattern;
}

using IntResult = util::Result<int, IoError>;
using VoidResult = util::Result<void, IoError>;

IntResult eof() {
  return util::Unexpected(IoError::with_message(ErrorKind::UnexpectedEof,
                                                "failed to fill whole buffer"));
}
VoidResult too_long() {
  return util::Unexpected(IoError::custom(
      ErrorKind::Other,
      std::make_unique<diagnostics::StringError>("Value is too long")));
}

TEST(FatalStopDeathTest, ResultFormsPassValuesThrough) {
  EXPECT_EQ(unwrap(IntResult(5)), 5);
  EXPECT_EQ(expect(IntResult(6), "unused"), 6);
  // With no value to compare, the check is that control reaches the next statement.
  unwrap(VoidResult());
  expect(VoidResult(), "unused");
  // A unique_ptr cannot be copied, so this compiles only if unwrap moves the value out of the
  // result.
  auto owned = unwrap(
      util::Result<std::unique_ptr<int>, IoError>(std::make_unique<int>(3)));
  EXPECT_EQ(*owned, 3);
}

TEST(FatalStopDeathTest, ResultUnwrapReportsTheErrorsDebugForm) {
  // An explicit location replaces that of the call, so the pattern can fix the column too and does
  // not depend on line numbers here.
  const Location at{"src/here.cpp", 12, 34};
  EXPECT_EXIT(unwrap(eof(), at), testing::ExitedWithCode(101),
              report_for("called `Result::unwrap()` on an `Err` value: Error "
                         "{ kind: UnexpectedEof, message: \"failed to fill "
                         "whole buffer\" }",
                         at));
  EXPECT_EXIT(unwrap(too_long(), at), testing::ExitedWithCode(101),
              report_for("called `Result::unwrap()` on an `Err` value: Custom "
                         "{ kind: Other, error: \"Value is too long\" }",
                         at));
  EXPECT_EXIT(
      unwrap(util::Result<int, IoError>(util::Unexpected(IoError::os(2))), at),
      testing::ExitedWithCode(101),
      report_for("called `Result::unwrap()` on an `Err` value: Os { "
                 "code: 2, kind: NotFound, message: \"No such file or "
                 "directory\" }",
                 at));
}

TEST(FatalStopDeathTest, ResultExpectPrefixesItsMessage) {
  const Location at{"src/verify", 15, 43};
  EXPECT_EXIT(expect(eof(), "no file found", at), testing::ExitedWithCode(101),
              report_for("no file found: Error { kind: UnexpectedEof, "
                         "message: \"failed to fill whole buffer\" }",
                         at));
  EXPECT_EXIT(expect(too_long(), "encode", at), testing::ExitedWithCode(101),
              report_for("encode: Custom { kind: Other, error: \"Value is too "
                         "long\" }",
                         at));
}

TEST(FatalStopDeathTest, ResultFormsDefaultToTheCallersLocation) {
  // The lambda must stay on one line, directly above the __LINE__ - 1: the expected location is
  // that of unwrap inside it, not that of the later call to stop.
  auto stop = [] { static_cast<void>(unwrap(eof())); };
  const auto line = static_cast<std::uint32_t>(__LINE__ - 1);
  EXPECT_EXIT(
      stop(), testing::ExitedWithCode(101),
      "panicked at '.*', " + literal("tests/diagnostics/fatal_test.cpp:" +
                                     std::to_string(line) + ":"));
}

// The backtrace note must describe a command that really prints the frames
// of the stop. The helper below is disabled so that it runs only when the
// check starts it by name in a child process.
[[gnu::noinline]] void stop_inside_named_frame_for_backtrace() {
  // The function is noinline so that it has a frame of its own, whose name the backtrace test
  // searches for.
  panic("backtrace probe");
}

TEST(FatalStopBacktraceHelper, DISABLED_StopsInsideANamedFrame) {
  stop_inside_named_frame_for_backtrace();
}

// The status is the raw wait status from pclose, to be decoded with WIFEXITED and WEXITSTATUS, or
// -1 if the pipe could not be opened.
struct ShellRun {
  int status;
  std::string output;
};

ShellRun run_shell(const std::string& command) {
  ShellRun run{-1, {}};
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  std::size_t n;
  // Reads to the end before pclose, so that a command with much output is neither blocked on a
  // full pipe nor cut off.
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
    run.output.append(buffer, n);
  run.status = ::pclose(pipe);
  return run;
}

std::string shell_quote(const std::string& s) {
  std::string out(1, '\'');
  for (char c : s) {
    // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
    // quote and opens it again: it's becomes 'it'\''s'.
    if (c == '\'')
      out.append("'\\''");
    else
      out.push_back(c);
  }
  out.push_back('\'');
  return out;
}

TEST(FatalStopBacktrace, NoteLineCommandPrintsThePanickingFrame) {
  if (std::system("command -v gdb >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "gdb is not installed";
  QUORV_SKIP_UNDER_EMULATOR("gdb would trace the emulator, not this program");
  char self[4096];
  // readlink writes no terminating NUL, so one byte is kept free for it. The assertion must come
  // before `len` is used as an index, because a failure returns -1.
  const ssize_t len = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(len, 0);
  self[len] = '\0';
  const std::string program_and_arguments =
      shell_quote(self) +
      " --gtest_also_run_disabled_tests "
      "--gtest_filter=FatalStopBacktraceHelper.DISABLED_StopsInsideANamedFrame";

  // The report on standard error, standard output discarded.
  const ShellRun plain = run_shell(program_and_arguments + " 2>&1 >/dev/null");
  ASSERT_TRUE(WIFEXITED(plain.status)) << plain.output;
  ASSERT_EQ(WEXITSTATUS(plain.status), 101) << plain.output;
  const std::size_t note = plain.output.find("\nnote: ");
  ASSERT_NE(note, std::string::npos) << plain.output;
  // The command is the text between the first two backticks after the start of the note.
  const std::size_t open = plain.output.find('`', note);
  const std::size_t close = plain.output.find('`', open + 1);
  ASSERT_NE(close, std::string::npos) << plain.output;
  std::string command = plain.output.substr(open + 1, close - open - 1);
  const std::string placeholder = "PROGRAM ARGUMENTS...";
  const std::size_t at = command.find(placeholder);
  ASSERT_NE(at, std::string::npos) << command;
  // Puts the real program and its arguments, already quoted for the shell, where a user would fill
  // in their own.
  command.replace(at, placeholder.size(), program_and_arguments);

  // Standard input is empty so that gdb cannot wait for someone to type.
  const ShellRun traced = run_shell(command + " 2>&1 </dev/null");
  // gdb numbers frames from the innermost, so "#0 " shows that a stack was printed at all; the two
  // names below show that it is the right one.
  EXPECT_NE(traced.output.find("#0 "), std::string::npos) << traced.output;
  EXPECT_NE(traced.output.find("stop_inside_named_frame_for_backtrace"),
            std::string::npos)
      << traced.output;
  EXPECT_NE(traced.output.find("diagnostics::panic"), std::string::npos)
      << traced.output;
}

}  // namespace
