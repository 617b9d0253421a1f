// SPDX-License-Identifier: MIT
// The debug forms of debug_form.h: UTF-8 checking and string escaping
// (utf8proc for the character properties beyond ASCII).
#include "diagnostics/debug_form.h"

#include <utf8proc.h>

#include <cstdint>
#include <optional>

namespace diagnostics {
namespace {

struct Decoded {
  char32_t code_point;
  std::size_t length;
};

// Decodes the well-formed UTF-8 sequence at the start of `s` (RFC 3629,
// Table 3-7 of the Unicode standard), or nothing if it is malformed or cut
// short.
std::optional<Decoded> decode_one(std::string_view s) {
  const auto byte = [&](std::size_t i) {
    return static_cast<std::uint8_t>(s[i]);
  };
  const std::uint8_t b0 = byte(0);
  if (b0 < 0x80) return Decoded{b0, 1};
  std::size_t length = 0;
  char32_t cp = 0;
  // The allowed range of the second byte narrows for E0, ED, F0 and F4: that
  // excludes overlong forms, surrogates and code points above U+10FFFF.
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    cp = b0 & 0x1Fu;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    cp = b0 & 0x0Fu;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    cp = b0 & 0x07u;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return std::nullopt;
  }
  if (s.size() < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const std::uint8_t b = byte(i);
    if (i == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF))
      return std::nullopt;
    cp = (cp << 6) | (b & 0x3Fu);
  }
  return Decoded{cp, length};
}

// Whether `c` (a Unicode scalar value) is written \u{h}: not printable (the
// categories Zl, Zp, Cc, Cf, Cs, Co, Cn and Zs other than U+0020), or
// grapheme-extending. The five named escapes are decided before this.
bool needs_unicode_escape(char32_t c) {
  // ASCII needs no table: C0 controls and DEL only.
  if (c < 0x80) return c < 0x20 || c == 0x7F;
  // A table lookup for any value up to U+10FFFF; it never allocates.
  const utf8proc_property_t* p =
      utf8proc_get_property(static_cast<utf8proc_int32_t>(c));
  // Grapheme_Cluster_Break=Extend is the property Grapheme_Extend plus the
  // emoji modifiers U+1F3FB..U+1F3FF, which are symbols (Sk) that a
  // combining character never is: they stay as they are.
  if (p->boundclass == UTF8PROC_BOUNDCLASS_EXTEND &&
      p->category != UTF8PROC_CATEGORY_SK)
    return true;
  switch (p->category) {
    case UTF8PROC_CATEGORY_ZS:
      return true;  // U+0020 is ASCII, above
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CO:
    case UTF8PROC_CATEGORY_CN:
      return true;
    default:
      return false;
  }
}

constexpr char kLowerHex[] = "0123456789abcdef";
constexpr char kUpperHex[] = "0123456789ABCDEF";

void append_code_point(std::string& out, char32_t c, std::string_view utf8) {
  switch (c) {
    case U'"':
      out += "\\\"";
      return;
    case U'\\':
      out += "\\\\";
      return;
    case U'\t':
      out += "\\t";
      return;
    case U'\r':
      out += "\\r";
      return;
    case U'\n':
      out += "\\n";
      return;
    default:
      break;
  }
  if (!needs_unicode_escape(c)) {
    out += utf8;
    return;
  }
  out += "\\u{";
  int shift = 20;
  while (shift > 0 && ((c >> shift) & 0xFu) == 0) shift -= 4;
  for (; shift >= 0; shift -= 4) out += kLowerHex[(c >> shift) & 0xFu];
  out += '}';
}

std::string debug_bytes(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + 2);
  out += '"';
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::string_view rest = bytes.substr(i);
    if (const auto d = decode_one(rest)) {
      append_code_point(out, d->code_point, rest.substr(0, d->length));
      i += d->length;
    } else {
      // One byte at a time: a cut-short sequence then shows each of its
      // bytes, as the continuation bytes after it are malformed on their own.
      const auto b = static_cast<std::uint8_t>(bytes[i]);
      out += "\\x";
      out += kUpperHex[b >> 4];
      out += kUpperHex[b & 0xFu];
      ++i;
    }
  }
  out += '"';
  return out;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto d = decode_one(bytes.substr(i));
    if (!d) return false;
    i += d->length;
  }
  return true;
}

std::string debug_str(std::string_view utf8) { return debug_bytes(utf8); }

std::string debug_os_str(std::string_view bytes) { return debug_bytes(bytes); }

}  // namespace diagnostics
