// SPDX-License-Identifier: MIT
#include "support/json.h"

#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace test_support {

namespace {

// Ends the parse by throwing, so callers need no error return: no code after a call to it runs.
// The offset counts bytes from the start of the text.
[[noreturn]] void fail(const std::string& what, std::size_t at) {
  throw std::runtime_error("json: " + what + " at offset " +
                           std::to_string(at));
}

}  // namespace

// Recursive descent over the text; `p` is the offset of the next character.
class JsonParser {
 public:
  explicit JsonParser(std::string_view t) : t_(t) {}

  // Accepts exactly one value with optional whitespace around it. Empty text fails in value, and
  // "1 2" fails here at offset 2.
  Json document() {
    Json v = value(0);
    skip_space();
    if (p_ != t_.size()) fail("trailing data", p_);
    return v;
  }

 private:
  // Bounds the recursion of value, so that deep input ends in an exception rather than an
  // exhausted stack. The outermost value has depth 0 and depth 64 still passes, so 64 nested
  // arrays may hold a number but 65 may not.
  static constexpr int kMaxDepth = 64;

  void skip_space() {
    while (p_ < t_.size() && (t_[p_] == ' ' || t_[p_] == '\n' ||
                              t_[p_] == '\r' || t_[p_] == '\t'))
      ++p_;
  }
  // Whitespace before the character is consumed even when the character does not match, which is
  // harmless between tokens.
  bool take(char c) {
    skip_space();
    if (p_ < t_.size() && t_[p_] == c) {
      ++p_;
      return true;
    }
    return false;
  }
  void expect(char c) {
    if (!take(c)) fail(std::string("expected '") + c + "'", p_);
  }
  // Consumes the whole literal or nothing, and unlike take skips no whitespace, so "- 1" is no
  // number. Near the end of the text substr returns fewer characters and the comparison fails.
  bool take_literal(std::string_view lit) {
    if (t_.substr(p_, lit.size()) != lit) return false;
    p_ += lit.size();
    return true;
  }

  // Each continuation byte carries six bits, the first byte the rest. For example, 0x20AC takes
  // the three-byte branch and gives E2 82 AC.
  static void append_utf8(std::string& s, std::uint32_t cp) {
    if (cp < 0x80) {
      s += static_cast<char>(cp);
    } else if (cp < 0x800) {
      s += static_cast<char>(0xC0 | (cp >> 6));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      s += static_cast<char>(0xE0 | (cp >> 12));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      s += static_cast<char>(0xF0 | (cp >> 18));
      s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  // Expects the backslash and the u to be consumed already, and takes exactly four digits of
  // either case, the highest first.
  std::uint32_t hex4() {
    if (p_ + 4 > t_.size()) fail("short \\u escape", p_);
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = t_[p_++];
      v <<= 4;
      if (c >= '0' && c <= '9') {
        v |= static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        v |= static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        v |= static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        fail("bad \\u escape", p_ - 1);
      }
    }
    return v;
  }
  // Reads object keys as well as string values. Only the opening quote goes through expect, so
  // whitespace before it is skipped while whitespace inside is kept.
  std::string string() {
    expect('"');
    std::string s;
    while (true) {
      if (p_ >= t_.size()) fail("unterminated string", p_);
      const char c = t_[p_++];
      if (c == '"') return s;
      // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 text, would
      // otherwise be negative and be rejected as control characters.
      if (static_cast<unsigned char>(c) < 0x20)
        fail("control character in string", p_ - 1);
      if (c != '\\') {
        s += c;
        continue;
      }
      if (p_ >= t_.size()) fail("unterminated escape", p_);
      switch (const char e = t_[p_++]) {
        case '"':
        case '\\':
        case '/':
          s += e;
          break;
        case 'b':
          s += '\b';
          break;
        case 'f':
          s += '\f';
          break;
        case 'n':
          s += '\n';
          break;
        case 'r':
          s += '\r';
          break;
        case 't':
          s += '\t';
          break;
        case 'u': {
          std::uint32_t cp = hex4();
          // A high surrogate must be followed at once by an escaped low one. D83D then DE00 gives
          // 0x10000 + 0xF400 + 0x200 = 0x1F600, which is appended as one four-byte character.
          if (cp >= 0xD800 && cp < 0xDC00) {
            if (!take_literal("\\u")) fail("lone surrogate", p_);
            const std::uint32_t low = hex4();
            if (low < 0xDC00 || low >= 0xE000) fail("lone surrogate", p_);
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xDC00 && cp < 0xE000) {
            fail("lone surrogate", p_);
          }
          append_utf8(s, cp);
          break;
        }
        default:
          fail("bad escape", p_ - 1);
      }
    }
  }
  double number() {
    const std::size_t start = p_;
    auto digits = [&] {
      const std::size_t from = p_;
      while (p_ < t_.size() && t_[p_] >= '0' && t_[p_] <= '9') ++p_;
      if (p_ == from) fail("bad number", start);
    };
    take_literal("-");
    // After a leading zero no further digits are read, so "01" stops at the 1, which the caller
    // then rejects as unexpected text.
    if (!take_literal("0")) digits();
    if (take_literal(".")) digits();
    if (p_ < t_.size() && (t_[p_] == 'e' || t_[p_] == 'E')) {
      ++p_;
      if (!take_literal("+")) take_literal("-");
      digits();
    }
    // strtod needs a terminated string, which a view into the text is not. A literal too large for
    // a double, such as 1e999, becomes infinity without an error.
    const std::string literal(t_.substr(start, p_ - start));
    return std::strtod(literal.c_str(), nullptr);
  }
  Json value(int depth) {
    if (depth > kMaxDepth) fail("nested too deeply", p_);
    skip_space();
    if (p_ >= t_.size()) fail("unexpected end", p_);
    Json v;
    switch (t_[p_]) {
      case '{':
        ++p_;
        v.type_ = Json::Type::kObject;
        if (take('}')) return v;
        do {
          std::string key = string();
          expect(':');
          // emplace leaves an existing member in place and reports false, so a repeated key is an
          // error. After a comma the loop demands another key, so "{"a":1,}" fails too.
          if (!v.object_.emplace(std::move(key), value(depth + 1)).second)
            fail("duplicate key", p_);
        } while (take(','));
        expect('}');
        return v;
      case '[':
        ++p_;
        v.type_ = Json::Type::kArray;
        if (take(']')) return v;
        do {
          v.array_.push_back(value(depth + 1));
        } while (take(','));
        expect(']');
        return v;
      case '"':
        v.type_ = Json::Type::kString;
        v.string_ = string();
        return v;
      default:
        break;
    }
    if (take_literal("true")) {
      v.type_ = Json::Type::kBool;
      v.bool_ = true;
      return v;
    }
    if (take_literal("false")) {
      v.type_ = Json::Type::kBool;
      return v;
    }
    if (take_literal("null")) return v;
    // Whatever matched nothing above is tried as a number, so a stray letter or the "]" after a
    // trailing comma is reported as "bad number".
    v.type_ = Json::Type::kNumber;
    v.number_ = number();
    return v;
  }

  // Only a view: the text must outlive the parser, though not the Json it returns, whose strings
  // are built as copies.
  std::string_view t_;
  std::size_t p_ = 0;
};

Json Json::parse(std::string_view text) { return JsonParser(text).document(); }

// Returns null both for a missing key and for a value that is not an object. The pointer refers
// into this object and must not outlive it.
const Json* Json::find(const std::string& key) const {
  if (type_ != Type::kObject) return nullptr;
  const auto it = object_.find(key);
  return it == object_.end() ? nullptr : &it->second;
}

const Json& Json::operator[](const std::string& key) const {
  if (const Json* v = find(key)) return *v;
  throw std::runtime_error("json: no member \"" + key + "\"");
}

const std::vector<Json>& Json::array() const {
  if (type_ != Type::kArray) throw std::runtime_error("json: not an array");
  return array_;
}

const std::map<std::string, Json>& Json::object() const {
  if (type_ != Type::kObject) throw std::runtime_error("json: not an object");
  return object_;
}

const std::string& Json::str() const {
  if (type_ != Type::kString) throw std::runtime_error("json: not a string");
  return string_;
}

bool Json::boolean() const {
  if (type_ != Type::kBool) throw std::runtime_error("json: not a boolean");
  return bool_;
}

double Json::number() const {
  if (type_ != Type::kNumber) throw std::runtime_error("json: not a number");
  return number_;
}

std::int64_t Json::integer() const {
  const double n = number();
  // Judges the value, not the spelling: 1.0 and 1e3 pass, 1.5 does not. The bound is 2^53, up to
  // which a double holds every integer exactly; it also keeps infinity away from the cast.
  if (std::trunc(n) != n || std::fabs(n) > 9007199254740992.0)
    throw std::runtime_error("json: not an integer");
  return static_cast<std::int64_t>(n);
}

}  // namespace test_support
