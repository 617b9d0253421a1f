// SPDX-License-Identifier: MIT
// A small JSON reader for the vector files (test code only). It reads all of
// JSON (RFC 8259); numbers are kept as doubles, which holds every integer of
// the vector files exactly. Malformed input and an access of the wrong type
// or to a missing key throw std::runtime_error, which fails the calling test.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

class Json {
 public:
  enum class Type { kNull, kBool, kNumber, kString, kArray, kObject };

  // The one value of `text`, surrounded by white space only.
  static Json parse(std::string_view text);

  Type type() const { return type_; }
  bool is_null() const { return type_ == Type::kNull; }
  // Whether this is an object with the member `key`.
  bool has(const std::string& key) const { return find(key) != nullptr; }
  // The member `key` of an object; nullptr if absent or not an object.
  const Json* find(const std::string& key) const;
  const Json& operator[](const std::string& key) const;
  const std::vector<Json>& array() const;
  const std::map<std::string, Json>& object() const;
  const std::string& str() const;
  bool boolean() const;
  double number() const;
  // A number without a fractional part.
  std::int64_t integer() const;

 private:
  friend class JsonParser;
  Type type_ = Type::kNull;
  bool bool_ = false;
  double number_ = 0;
  std::string string_;
  std::vector<Json> array_;
  std::map<std::string, Json> object_;
};

}  // namespace test_support
