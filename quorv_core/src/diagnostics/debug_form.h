// SPDX-License-Identifier: MIT
// Debug forms: the diagnostic text of values, used in every failure message.
//
// A string's debug form is the string in double quotes with \" \\ \t \r \n
// escaped and every other character that is not printable, or that extends a
// grapheme (the property Grapheme_Extend: combining marks and a few others),
// written \u{h} (lowercase hex, no leading
// zeros). "Not printable" means the general categories Zl, Zp, Cc, Cf, Cs, Co,
// Cn and Zs other than U+0020. A single quote is not escaped. None of these
// functions is constant-time: they are for diagnostics of public data.
#pragma once

#include <string>
#include <string_view>

namespace diagnostics {

// True if `bytes` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The debug form of a UTF-8 string. Precondition: is_valid_utf8(utf8); a
// malformed input is rendered as by debug_os_str rather than stopping.
std::string debug_str(std::string_view utf8);

// The debug form of a byte string that may not be UTF-8 (an operating-system
// string such as a command-line argument): well-formed sequences as in
// debug_str, every byte that is not part of a well-formed sequence as \xHH
// (two uppercase hex digits).
std::string debug_os_str(std::string_view bytes);

}  // namespace diagnostics
