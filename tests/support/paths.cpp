// SPDX-License-Identifier: MIT
// Every test binary takes the portable path for all its tests when
// QUORV_TEST_PORTABLE=1 is set (scripts/test runs the suite that way too), so
// that each test checks both paths on a processor with vector lanes. Tests
// that compare the two paths themselves switch between them either way.
#include <cstdlib>
#include <string_view>

#include "util/cpu.h"

namespace {

const bool kForcedPortable = [] {
  const char* v = std::getenv("QUORV_TEST_PORTABLE");
  const bool on = v != nullptr && std::string_view(v) == "1";
  if (on) util::cpu::force_portable(true);
  return on;
}();

}  // namespace
