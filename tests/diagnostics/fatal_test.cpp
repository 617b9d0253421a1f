#include "diagnostics/fatal.h"

#include <gtest/gtest.h>

namespace {

using diagnostics::expect;
using diagnostics::panic;
using diagnostics::unwrap;

TEST(FatalStopDeathTest, ReportNamesMessageAndRepositoryRelativeLocation) {
  // The location is the caller's: this file, the line of the call, and the
  // column where the call starts.
  EXPECT_EXIT(panic("is zero"), testing::ExitedWithCode(101),
              "^thread 'main' panicked at 'is zero', "
              "tests/diagnostics/fatal_test.cpp:14:[0-9]+\nnote: run .*"
              "backtrace\n$");
}

TEST(FatalStopDeathTest, ExpectAndUnwrapStopOnlyOnFailure) {
  expect(true, "unused");
  EXPECT_EQ(unwrap(std::optional<int>(7)), 7);
  EXPECT_EXIT(expect(false, "x is zero"), testing::ExitedWithCode(101),
              "panicked at 'x is zero', tests/diagnostics/fatal_test.cpp:23:");
  EXPECT_EXIT(unwrap(std::optional<int>()), testing::ExitedWithCode(101),
              "panicked at 'called `Option::unwrap\\(\\)` on a `None` value', "
              "tests/diagnostics/fatal_test.cpp:25:");
}

}  // namespace
