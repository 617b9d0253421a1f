// SPDX-License-Identifier: MIT
// The fatal stop: how a broken invariant ends the process.
//
// The report is
//   thread 'main' panicked at 'MESSAGE', FILE:LINE:COLUMN
//   <one line on how to get a backtrace>
// on standard error, then the process exits with status 101. Nothing is written
// to standard output. File paths are repository-relative (-ffile-prefix-map).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "diagnostics/location.h"
#include "diagnostics/texts.h"
#include "util/result.h"

namespace diagnostics {

// Ends the process with the fatal stop report. Never returns.
[[noreturn]] void panic(std::string_view message,
                        Location where = Location::current());

// Stops with `message` unless `condition` holds.
inline void expect(bool condition, std::string_view message,
                   Location where = Location::current()) {
  if (!condition) panic(message, where);
}

// The value of an optional; an absent value stops with
// "called `Option::unwrap()` on a `None` value".
template <class T>
T unwrap(std::optional<T> value, Location where = Location::current()) {
  if (!value.has_value()) panic(texts::kUnwrapNone, where);
  return std::move(*value);
}

// The forms for util::Result find the error's debug form by argument-dependent
// lookup: every error type E has a free `std::string debug(const E&)` in its
// own namespace.

// The value of a result; an error stops with
// "called `Result::unwrap()` on an `Err` value: " + debug(error).
template <class T, class E>
T unwrap(util::Result<T, E> result, Location where = Location::current()) {
  if (!result.has_value())
    panic(std::string(texts::kUnwrapErr) + debug(std::as_const(result).error()),
          where);
  return std::move(result).value();
}

template <class E>
void unwrap(util::Result<void, E> result,
            Location where = Location::current()) {
  if (!result.has_value())
    panic(std::string(texts::kUnwrapErr) + debug(std::as_const(result).error()),
          where);
}

// The value of a result; an error stops with
// `message` + ": " + debug(error).
template <class T, class E>
T expect(util::Result<T, E> result, std::string_view message,
         Location where = Location::current()) {
  if (!result.has_value())
    panic(std::string(message) + ": " + debug(std::as_const(result).error()),
          where);
  return std::move(result).value();
}

template <class E>
void expect(util::Result<void, E> result, std::string_view message,
            Location where = Location::current()) {
  if (!result.has_value())
    panic(std::string(message) + ": " + debug(std::as_const(result).error()),
          where);
}

}  // namespace diagnostics
