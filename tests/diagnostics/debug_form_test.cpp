// SPDX-License-Identifier: MIT
#include "diagnostics/debug_form.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using diagnostics::debug_os_str;
using diagnostics::debug_str;
using diagnostics::is_valid_utf8;

// Runs fixed byte strings through debug_str, debug_os_str and is_valid_utf8 and compares the
// results with answers written out by hand. The two table tests share Case: they walk an array of
// them, and the name is only printed when a comparison fails. Input and expected are std::string,
// so a value can hold a NUL byte. The UTF-8 test has no table and uses debug_os_str to make
// rejected bytes readable in its failure message.
struct Case {
  const char* name;
  std::string input;
  std::string expected;
};

TEST(DebugStr, EscapesExactlyTheRequiredCharacters) {
  const Case cases[] = {
      {"plain", "abc", R"("abc")"},
      {"empty", "", R"("")"},
      {"double quote", "a\"b", R"("a\"b")"},
      {"single quote kept", "it's", R"("it's")"},
      {"backslash", "a\\b", R"("a\\b")"},
      {"tab cr lf", "\t\r\n", R"("\t\r\n")"},
      {"space kept", "a b", R"("a b")"},
      {"NUL", std::string(1, '\0'), R"("\u{0}")"},
      {"other C0 control", "\x1b", R"("\u{1b}")"},
      {"DEL", "\x7f", R"("\u{7f}")"},
      {"C1 control", "\xc2\x85", R"("\u{85}")"},
      {"combining acute alone", "\xcc\x81", R"("\u{301}")"},
      {"combining acute after e", "e\xcc\x81", R"("e\u{301}")"},
      {"precomposed e acute", "\xc3\xa9", "\"\xc3\xa9\""},
      {"zero-width space (Cf)", "\xe2\x80\x8b", R"("\u{200b}")"},
      {"no-break space (Zs)", "\xc2\xa0", R"("\u{a0}")"},
      {"ideographic space (Zs)", "\xe3\x80\x80", R"("\u{3000}")"},
      {"line separator (Zl)", "\xe2\x80\xa8", R"("\u{2028}")"},
      {"paragraph separator (Zp)", "\xe2\x80\xa9", R"("\u{2029}")"},
      {"private use (Co)", "\xee\x80\x80", R"("\u{e000}")"},
      {"unassigned (Cn)", "\xf4\x8f\xbf\xbf", R"("\u{10ffff}")"},
      {"emoji", "\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
      {"CJK", "\xe4\xb8\xad", "\"\xe4\xb8\xad\""},
      {"variation selector (extend)", "\xef\xb8\x8f", R"("\u{fe0f}")"},
      // Grapheme_Extend is more than the marks Mn and Me, and not every
      // mark: spacing marks that extend, a letter that extends, and the
      // emoji modifiers, which extend grapheme clusters but are symbols.
      {"enclosing mark (Me)", "\xe2\x83\x9d", R"("\u{20dd}")"},
      {"spacing mark that extends (Mc)", "\xe0\xa6\xbe", R"("\u{9be}")"},
      {"spacing mark that does not extend (Mc)", "\xe0\xa4\x83",
       "\"\xe0\xa4\x83\""},
      {"halfwidth voiced sound mark (Lm, extends)", "\xef\xbe\x9e",
       R"("\u{ff9e}")"},
      {"emoji modifier (Sk) kept", "\xf0\x9f\x8f\xbb", "\"\xf0\x9f\x8f\xbb\""},
      {"emoji then modifier", "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbb",
       "\"\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbb\""},
      {"zero-width non-joiner (Cf)", "\xe2\x80\x8c", R"("\u{200c}")"},
      {"soft hyphen (Cf)", "\xc2\xad", R"("\u{ad}")"},
      {"tag character (Cf)", "\xf3\xa0\x81\x81", R"("\u{e0041}")"},
  };
  // EXPECT_EQ does not end the test, so one run reports each entry that differs.
  for (const Case& c : cases) {
    EXPECT_EQ(debug_str(c.input), c.expected) << c.name;
  }
}

TEST(DebugOsStr, ShowsEachByteOutsideWellFormedUtf8AsUppercaseHex) {
  // A byte counts as text only as part of a complete sequence. In F0 9F 98 C3 A9 the first byte
  // announces four bytes but only two continuations follow, so three bytes are shown as hex and
  // the é after them is kept. The literal "a\xff" "b" is split because \x takes every hex digit
  // that follows, and b is one.
  const Case cases[] = {
      {"valid text as debug_str", "a\"\xc3\xa9\n", "\"a\\\"\xc3\xa9\\n\""},
      {"lone invalid byte",
       "a\xff"
       "b",
       R"("a\xFFb")"},
      {"lone continuation byte", "\x80", R"("\x80")"},
      {"truncated 3-byte sequence", "\xe2\x82", R"("\xE2\x82")"},
      {"truncated sequence then ASCII", "\xe2\x82z", R"("\xE2\x82z")"},
      {"truncated 4-byte then valid", "\xf0\x9f\x98\xc3\xa9",
       "\"\\xF0\\x9F\\x98\xc3\xa9\""},
      {"overlong NUL", "\xc0\x80", R"("\xC0\x80")"},
      {"surrogate", "\xed\xa0\x80", R"("\xED\xA0\x80")"},
      {"above U+10FFFF", "\xf4\x90\x80\x80", R"("\xF4\x90\x80\x80")"},
      {"lowercase hex for escapes, uppercase for bytes", "\x7f\xfe",
       R"("\u{7f}\xFE")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(debug_os_str(c.input), c.expected) << c.name;
  }
}

TEST(IsValidUtf8, AcceptsWellFormedAndRejectsMalformed) {
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_TRUE(is_valid_utf8("plain ascii"));
  EXPECT_TRUE(is_valid_utf8("\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80"));
  // The last code point before the surrogates; the next one would be ED A0 80, which the list
  // below rejects.
  EXPECT_TRUE(is_valid_utf8("\xed\x9f\xbf"));      // U+D7FF
  EXPECT_TRUE(is_valid_utf8("\xf4\x8f\xbf\xbf"));  // U+10FFFF
  // The length is given explicitly because the plain literal "\0" would convert to an empty
  // string.
  EXPECT_TRUE(is_valid_utf8(std::string(1, '\0')));
  // C0 AF and E0 80 AF are overlong forms of "/" (U+002F), F4 90 80 80 would be U+110000, and F8
  // cannot start a sequence.
  for (const char* bad : {"\xff", "\x80", "\xc3", "\xe2\x82", "\xc0\xaf",
                          "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80",
                          "\xf8\x88\x80\x80\x80", "ok\xc3(", "\xf0\x9f\x98"}) {
    EXPECT_FALSE(is_valid_utf8(bad)) << debug_os_str(bad);
  }
}

}  // namespace
