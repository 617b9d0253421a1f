// SPDX-License-Identifier: MIT
// The escaping decision of debug_str for every Unicode scalar value, checked
// against ICU: an implementation of the Unicode properties independent of
// the library's own (utf8proc). ICU is linked into this test only.
#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <utf8proc.h>

#include <cstdio>
#include <string>
#include <vector>

#include "diagnostics/debug_form.h"

namespace {

using diagnostics::debug_str;

// The rule, in ICU's terms: a character that has the property
// Grapheme_Extend, or that is not printable (Zs other than U+0020, Zl, Zp,
// Cc, Cf, Cs, Co, Cn), is written \u{h}.
bool icu_escapes(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND)) return true;
  switch (u_charType(c)) {
    case U_SPACE_SEPARATOR:
      return c != U' ';
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
      return true;
    default:
      return false;
  }
}

std::string utf8(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

// The debug form of the one-character string `c` as ICU's properties decide.
std::string icu_debug_form(char32_t c) {
  switch (c) {
    case U'"':
      return R"("\"")";
    case U'\\':
      return R"("\\")";
    case U'\t':
      return R"("\t")";
    case U'\r':
      return R"("\r")";
    case U'\n':
      return R"("\n")";
    default:
      break;
  }
  if (!icu_escapes(static_cast<UChar32>(c))) return '"' + utf8(c) + '"';
  char hex[16];
  std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(c));
  return std::string("\"\\u{") + hex + "}\"";
}

std::string hex(char32_t c) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(c));
  return buffer;
}

// Tables of two Unicode versions may differ anywhere; the comparison below
// means something only between tables of one version.
TEST(EscapeOracle, BothLibrariesHaveTheSameUnicodeVersion) {
  UVersionInfo icu{};
  u_getUnicodeVersion(icu);
  char icu_text[U_MAX_VERSION_STRING_LENGTH];
  u_versionToString(icu, icu_text);
  unsigned major = 0, minor = 0, update = 0;
  ASSERT_EQ(std::sscanf(utf8proc_unicode_version(), "%u.%u.%u", &major, &minor,
                        &update),
            3)
      << utf8proc_unicode_version();
  EXPECT_EQ(major, icu[0]) << "utf8proc " << utf8proc_unicode_version()
                           << ", ICU " << icu_text;
  EXPECT_EQ(minor, icu[1]) << "utf8proc " << utf8proc_unicode_version()
                           << ", ICU " << icu_text;
  EXPECT_EQ(update, icu[2])
      << "utf8proc " << utf8proc_unicode_version() << ", ICU " << icu_text;
}

// Every scalar value (the surrogates have no UTF-8 form: debug_os_str shows
// their bytes) alone in a string: debug_str's text equals the one ICU's
// properties give, with no exception. utf8proc's grapheme break class Extend
// alone would differ at the emoji modifiers U+1F3FB..U+1F3FF (Extend, but
// not Grapheme_Extend: symbols, not combining characters); the rule keeps
// them, as ICU does.
TEST(EscapeOracle, EveryCodePointIsWrittenAsIcusPropertiesDecide) {
  std::vector<char32_t> differ;
  std::string first;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const std::string got = debug_str(utf8(c));
    const std::string want = icu_debug_form(c);
    if (got != want) {
      if (differ.size() < 20)
        first += hex(c) + ": " + got + " instead of " + want + "\n";
      differ.push_back(c);
    }
  }
  EXPECT_TRUE(differ.empty())
      << differ.size() << " code points differ from ICU, first:\n"
      << first;
}

}  // namespace
