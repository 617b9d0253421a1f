// SPDX-License-Identifier: MIT
// The fatal stop report and its exit, without unwinding.
#include "diagnostics/fatal.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace diagnostics {

[[noreturn]] void panic(std::string_view message, Location where) {
  std::string report = "thread 'main' panicked at '";
  report += message;
  report += "', ";
  report += where.file;
  report += ':';
  report += std::to_string(where.line);
  report += ':';
  report += std::to_string(where.column);
  // A catchpoint on the exit system call needs no symbol of a library that
  // is not loaded yet, so the command works as printed also from a script
  // without a terminal (where gdb refuses a pending breakpoint on _exit).
  report +=
      "\nnote: run `gdb -batch -ex 'catch syscall exit_group' -ex run -ex bt "
      "--args PROGRAM ARGUMENTS...` to print a stack backtrace\n";
  // One write, unbuffered: the report must not interleave or be lost.
  std::size_t done = 0;
  while (done < report.size()) {
    ssize_t n = ::write(2, report.data() + done, report.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  std::_Exit(101);
}

}  // namespace diagnostics
