// SPDX-License-Identifier: MIT
// Where a fatal stop happened: the position of its report.
#pragma once

#include <cstdint>
#if !defined(__clang__)
#include <source_location>
#endif

namespace diagnostics {

// A source location. `Location::current()` used as a default argument
// captures the caller's position. clang 14 lacks std::source_location (but has
// __builtin_COLUMN); GCC has std::source_location (but no __builtin_COLUMN).
struct Location {
  const char* file;
  std::uint32_t line;
  std::uint32_t column;

#if defined(__clang__)
  static constexpr Location current(const char* file = __builtin_FILE(),
                                    std::uint32_t line = __builtin_LINE(),
                                    std::uint32_t column = __builtin_COLUMN()) {
    return {file, line, column};
  }
#else
  static constexpr Location current(
      std::source_location here = std::source_location::current()) {
    return {here.file_name(), here.line(), here.column()};
  }
#endif
};

}  // namespace diagnostics
