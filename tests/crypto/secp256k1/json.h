// A small JSON reader for the published vector files (test code only).
// Throws std::runtime_error on malformed input.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace secp_test {

// Parses JSON text by recursive descent into a tree that owns its strings and children. The
// parsing helpers share one position, passed by reference, and each leaves it just after what it
// consumed, so the next one can carry on from there. In a finished value type_ says which data
// field holds the content, and the accessors check it and throw on a mismatch. The references they
// return live as long as the Json they came from.
class Json {
 public:
  enum class Type { kNull, kBool, kNumber, kString, kArray, kObject };

  static Json parse(std::string_view text) {
    std::size_t pos = 0;
    // parse_value stops after one value, so the check below is what rejects text such as "1 2".
    Json v = parse_value(text, pos);
    skip_space(text, pos);
    if (pos != text.size()) throw std::runtime_error("json: trailing data");
    return v;
  }

  Type type() const { return type_; }
  bool is_null() const { return type_ == Type::kNull; }
  // Returns false on a value that is not an object, where operator[] throws, so it can probe for
  // optional keys.
  bool has(const std::string& key) const {
    return type_ == Type::kObject && object_.count(key) != 0;
  }
  const Json& operator[](const std::string& key) const {
    const auto it = object_.find(key);
    if (type_ != Type::kObject || it == object_.end())
      throw std::runtime_error("json: no key " + key);
    return it->second;
  }
  const std::vector<Json>& array() const {
    if (type_ != Type::kArray) throw std::runtime_error("json: not an array");
    return array_;
  }
  const std::string& str() const {
    if (type_ != Type::kString) throw std::runtime_error("json: not a string");
    return string_;
  }
  bool boolean() const {
    if (type_ != Type::kBool) throw std::runtime_error("json: not a bool");
    return bool_;
  }
  // Numbers are held as double, so integers are exact up to 2^53.
  double number() const {
    if (type_ != Type::kNumber) throw std::runtime_error("json: not a number");
    return number_;
  }

 private:
  static void skip_space(std::string_view t, std::size_t& p) {
    while (p < t.size() &&
           (t[p] == ' ' || t[p] == '\n' || t[p] == '\r' || t[p] == '\t'))
      ++p;
  }
  // Skips white space before looking, so callers need not do so themselves.
  static void expect_char(std::string_view t, std::size_t& p, char c) {
    skip_space(t, p);
    if (p >= t.size() || t[p] != c)
      throw std::runtime_error(std::string("json: expected ") + c);
    ++p;
  }
  static bool take_literal(std::string_view t, std::size_t& p,
                           std::string_view lit) {
    // substr clips at the end of the text, so a short tail simply fails to match. The position
    // moves on a match alone, which lets parse_value try one literal after another.
    if (t.substr(p, lit.size()) != lit) return false;
    p += lit.size();
    return true;
  }
  // Picks the shortest UTF-8 form. For example, 0xE9 becomes C3 A9 and 0x20AC becomes E2 82 AC.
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
  static std::uint32_t hex4(std::string_view t, std::size_t& p) {
    if (p + 4 > t.size()) throw std::runtime_error("json: short \\u");
    const std::uint32_t v = static_cast<std::uint32_t>(
        std::stoul(std::string(t.substr(p, 4)), nullptr, 16));
    p += 4;
    return v;
  }
  static std::string parse_string(std::string_view t, std::size_t& p) {
    expect_char(t, p, '"');
    std::string s;
    while (true) {
      if (p >= t.size()) throw std::runtime_error("json: open string");
      const char c = t[p++];
      if (c == '"') return s;
      // Bytes other than a quote or backslash are copied unchanged, so UTF-8 in the input passes
      // through.
      if (c != '\\') {
        s += c;
        continue;
      }
      if (p >= t.size()) throw std::runtime_error("json: open escape");
      const char e = t[p++];
      switch (e) {
        case '"':
          s += '"';
          break;
        case '\\':
          s += '\\';
          break;
        case '/':
          s += '/';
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
          std::uint32_t cp = hex4(t, p);
          if (cp >= 0xD800 && cp < 0xDC00 && take_literal(t, p, "\\u")) {
            const std::uint32_t low = hex4(t, p);
            // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          append_utf8(s, cp);
          break;
        }
        default:
          throw std::runtime_error("json: bad escape");
      }
    }
  }
  // The first character after white space selects the kind of value; what matches nothing else is
  // read as a number.
  static Json parse_value(std::string_view t, std::size_t& p) {
    skip_space(t, p);
    if (p >= t.size()) throw std::runtime_error("json: unexpected end");
    Json v;
    const char c = t[p];
    if (c == '{') {
      v.type_ = Type::kObject;
      ++p;
      skip_space(t, p);
      // The empty object is handled here because the loop requires a key at its start. For the
      // same reason a comma right before the closing brace throws.
      if (p < t.size() && t[p] == '}') {
        ++p;
        return v;
      }
      while (true) {
        std::string key = parse_string(t, p);
        expect_char(t, p, ':');
        // emplace keeps the existing entry, so the first of duplicate keys wins; the later value
        // is still parsed to move the position past it.
        v.object_.emplace(std::move(key), parse_value(t, p));
        skip_space(t, p);
        if (p < t.size() && t[p] == ',') {
          ++p;
          continue;
        }
        expect_char(t, p, '}');
        return v;
      }
    }
    if (c == '[') {
      v.type_ = Type::kArray;
      ++p;
      skip_space(t, p);
      // As with objects, the loop below needs at least one element.
      if (p < t.size() && t[p] == ']') {
        ++p;
        return v;
      }
      while (true) {
        v.array_.push_back(parse_value(t, p));
        skip_space(t, p);
        if (p < t.size() && t[p] == ',') {
          ++p;
          continue;
        }
        expect_char(t, p, ']');
        return v;
      }
    }
    if (c == '"') {
      v.type_ = Type::kString;
      v.string_ = parse_string(t, p);
      return v;
    }
    if (take_literal(t, p, "true")) {
      v.type_ = Type::kBool;
      v.bool_ = true;
      return v;
    }
    if (take_literal(t, p, "false")) {
      // bool_ already starts as false.
      v.type_ = Type::kBool;
      return v;
    }
    // A new Json has type kNull, so nothing needs setting.
    if (take_literal(t, p, "null")) return v;
    std::size_t used = 0;
    v.type_ = Type::kNumber;
    // stod needs a terminated string, which a string_view does not promise. The copy is capped at
    // 32 characters, which a number has to fit in, to avoid copying the rest of the document for
    // each one. stod throws if no number starts here; for "12," used is 2 and the comma is left
    // for the caller.
    v.number_ = std::stod(std::string(t.substr(p, 32)), &used);
    p += used;
    return v;
  }

  Type type_ = Type::kNull;
  bool bool_ = false;
  double number_ = 0;
  std::string string_;
  // A vector may be declared with the still incomplete type Json since C++17.
  std::vector<Json> array_;
  std::map<std::string, Json> object_;
};

}  // namespace secp_test
