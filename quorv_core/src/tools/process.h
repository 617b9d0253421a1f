// SPDX-License-Identifier: MIT
// Process start for the command-line programs: the standard descriptors,
// SIGPIPE, the argument list, and the ending on a failed allocation.
//
// Nothing here handles secrets; none of it is constant-time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "diagnostics/fatal.h"

namespace tools {

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so
// that no file the program opens later lands on a standard stream; and
// ignores SIGPIPE, so that a write to a closed pipe fails with EPIPE (32)
// instead of killing the process. Call it first in main. If /dev/null cannot
// be opened the process aborts (there may be no stream to report on).
void start_process();

// Marks the process undumpable (prctl PR_SET_DUMPABLE 0), as programs that
// hold a secret do: no core file is written, processes of the same user can
// no longer attach to it or read its memory, and its /proc files belong to
// root. A failure aborts (it cannot happen on Linux).
void make_undumpable();

// The command-line arguments, argument 0 included, in order. An argument that
// is not well-formed UTF-8 is a fatal stop with "called `Result::unwrap()` on
// an `Err` value: " and its debug form (debug_os_str: every stray byte as
// \xHH), located at the check here in the library, not at the caller's
// line: the programs' entry sources keep their own fixed locations for
// their own checks.
std::vector<std::string> collect_args(int argc, const char* const* argv);

// Writes "memory allocation of N bytes failed" and a line break to standard
// error and aborts (SIGABRT, status 134 in a shell) at once, without the
// fatal stop report.
[[noreturn]] void allocation_failed(std::uint64_t bytes);

// Makes the capacity of `buffer` at least `bytes` (exactly `bytes` when it
// grows). A request that cannot be met ends in allocation_failed(bytes).
void reserve_or_abort(std::vector<std::uint8_t>& buffer, std::uint64_t bytes);

}  // namespace tools
