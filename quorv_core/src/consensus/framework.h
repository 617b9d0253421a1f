// SPDX-License-Identifier: MIT
// The canonical encoding framework: one byte string per value, no tags, no
// padding; a value is the concatenation of its members' encodings in a fixed
// order and only lists carry a length (a 2-byte little-endian count).
//
// A type takes part by specialising Codec<T> with
//   static util::Result<std::size_t, diagnostics::IoError>
//       consensus_encode(const T&, Writer&);   // bytes appended, or the error
//   static util::Result<T, Error> consensus_decode(Reader&);
// An encode appends front to back in one pass; on error the writer keeps the
// prefix already written. A decode reads exactly the bytes the value needs
// from the reader's position, returns every reader error as Error::io
// unchanged, and on failure returns nothing partly built. Decoding branches
// on the (public) input bytes; encoding branches only on list lengths.
#pragma once

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "consensus/error.h"
#include "consensus/stream.h"
#include "diagnostics/fatal.h"
#include "diagnostics/io_error.h"
#include "util/result.h"

namespace consensus {

using EncodeResult = util::Result<std::size_t, diagnostics::IoError>;
template <class T>
using DecodeResult = util::Result<T, Error>;

// Specialised per type; the primary template offers nothing.
template <class T>
struct Codec {};

template <class T>
concept Encodable = requires(const T& value, Writer& writer) {
  { Codec<T>::consensus_encode(value, writer) } -> std::same_as<EncodeResult>;
};

template <class T>
concept Decodable = requires(Reader& reader) {
  { Codec<T>::consensus_decode(reader) } -> std::same_as<DecodeResult<T>>;
};

template <class T>
concept CanonicalBytes = Encodable<T> && Decodable<T>;

template <Encodable T>
[[nodiscard]] EncodeResult consensus_encode(const T& value, Writer& writer) {
  return Codec<T>::consensus_encode(value, writer);
}

template <Decodable T>
[[nodiscard]] DecodeResult<T> consensus_decode(Reader& reader) {
  return Codec<T>::consensus_decode(reader);
}

// The largest list length a count can carry.
inline constexpr std::size_t kMaxListLength = 0xFFFF;

// The I/O error of an over-long list: kind Other, "Value is too long".
diagnostics::IoError value_too_long();

// Reads exactly N bytes, or Io(UnexpectedEof) with the position unchanged.
template <std::size_t N>
[[nodiscard]] DecodeResult<std::array<std::uint8_t, N>> read_array(
    Reader& reader) {
  std::array<std::uint8_t, N> bytes{};
  if (auto r = reader.read_exact(bytes); !r)
    return util::Unexpected(Error::io(std::move(r).error()));
  return bytes;
}

// Decodes `count` encodings of N bytes each in runs of at most 256: a run is
// read, then converted at once by `convert(encodings, out)`, which sets each
// out[i] or leaves it nullopt for a rejected encoding (e.g. the square roots
// of a run of points on vector lanes). The list, the error and the reader
// position are those of decoding element by element: the first failure in
// element order decides, a rejected encoding (`rejected()`) or a short read.
// The runs keep the extra memory to a few tens of kilobytes for a list that
// announces many entries and holds few.
template <class T, std::size_t N, class Convert, class Rejected>
[[nodiscard]] DecodeResult<std::vector<T>> decode_in_runs(Reader& reader,
                                                          std::size_t count,
                                                          Convert convert,
                                                          Rejected rejected) {
  constexpr std::size_t kRun = 256;
  std::vector<T> list;
  list.reserve(count);
  std::vector<std::array<std::uint8_t, N>> run;
  run.reserve(std::min(count, kRun));
  std::vector<std::optional<T>> converted;
  while (list.size() < count) {
    const std::size_t start = reader.position();
    const std::size_t want = std::min(kRun, count - list.size());
    std::optional<Error> short_read;
    run.clear();
    while (run.size() < want) {
      auto bytes = read_array<N>(reader);
      if (!bytes) {
        short_read = std::move(bytes).error();
        break;
      }
      run.push_back(*bytes);
    }
    converted.assign(run.size(), std::nullopt);
    convert(std::span<const std::array<std::uint8_t, N>>(run),
            std::span<std::optional<T>>(converted));
    for (std::size_t i = 0; i < run.size(); ++i) {
      if (!converted[i]) {
        // Where a single decode of this element would have left the reader.
        reader.set_position(start + N * (i + 1));
        return util::Unexpected(rejected());
      }
      list.push_back(*std::move(converted[i]));
    }
    if (short_read) return util::Unexpected(*std::move(short_read));
  }
  return list;
}

// Count: 2 bytes little-endian.
template <>
struct Codec<std::uint16_t> {
  static EncodeResult consensus_encode(std::uint16_t count, Writer& writer);
  static DecodeResult<std::uint16_t> consensus_decode(Reader& reader);
};

// List: the count, then each element in order. A list longer than 65535
// fails with value_too_long() before any of its bytes is written. The decoder
// reserves exactly the announced count before reading the first element.
template <class T>
struct Codec<std::vector<T>> {
  static EncodeResult consensus_encode(const std::vector<T>& list,
                                       Writer& writer) requires Encodable<T> {
    if (list.size() > kMaxListLength) return util::Unexpected(value_too_long());
    auto count = Codec<std::uint16_t>::consensus_encode(
        static_cast<std::uint16_t>(list.size()), writer);
    if (!count) return count;
    std::size_t written = *count;
    // An element codec may encode a whole run at once (e.g. Ed25519 points
    // with one shared field inversion); the bytes are the same.
    if constexpr (requires(std::span<const T> all) {
                    Codec<T>::consensus_encode_all(all, writer);
                  }) {
      auto n = Codec<T>::consensus_encode_all(list, writer);
      if (!n) return n;
      return written + *n;
    } else {
      for (const T& element : list) {
        auto n = Codec<T>::consensus_encode(element, writer);
        if (!n) return n;
        written += *n;
      }
      return written;
    }
  }

  static DecodeResult<std::vector<T>> consensus_decode(
      Reader& reader) requires Decodable<T> {
    auto count = Codec<std::uint16_t>::consensus_decode(reader);
    if (!count) return util::Unexpected(std::move(count).error());
    // An element codec may decode a whole run at once (e.g. the points of
    // either curve, their square roots on vector lanes); the result is the
    // same, the first failing element's error included.
    if constexpr (requires(Reader & r, std::size_t n) {
                    Codec<T>::consensus_decode_all(r, n);
                  }) {
      return Codec<T>::consensus_decode_all(reader, *count);
    }
    std::vector<T> list;
    list.reserve(*count);
    for (std::size_t i = 0; i < *count; ++i) {
      auto element = Codec<T>::consensus_decode(reader);
      if (!element) return util::Unexpected(std::move(element).error());
      list.push_back(std::move(*element));
    }
    return list;
  }
};

// Pair: the first member, then the second; no count, no separator.
template <class A, class B>
struct Codec<std::pair<A, B>> {
  static EncodeResult consensus_encode(
      const std::pair<A, B>& pair,
      Writer& writer) requires Encodable<A> && Encodable<B> {
    auto first = Codec<A>::consensus_encode(pair.first, writer);
    if (!first) return first;
    auto second = Codec<B>::consensus_encode(pair.second, writer);
    if (!second) return second;
    return *first + *second;
  }

  static DecodeResult<std::pair<A, B>> consensus_decode(
      Reader& reader) requires Decodable<A> && Decodable<B> {
    auto first = Codec<A>::consensus_decode(reader);
    if (!first) return util::Unexpected(std::move(first).error());
    auto second = Codec<B>::consensus_decode(reader);
    if (!second) return util::Unexpected(std::move(second).error());
    return std::pair<A, B>(std::move(*first), std::move(*second));
  }
};

// The encoding of `value` in a new buffer. An encode error is a broken
// precondition (no list may exceed 65535 elements): it stops with
// "called `Result::unwrap()` on an `Err` value: " + debug(io error), located
// at the caller.
template <Encodable T>
std::vector<std::uint8_t> serialize(
    const T& value,
    diagnostics::Location where = diagnostics::Location::current()) {
  std::vector<std::uint8_t> out;
  Writer writer(out);
  static_cast<void>(
      diagnostics::unwrap(Codec<T>::consensus_encode(value, writer), where));
  return out;
}

inline constexpr const char kNotConsumed[] =
    "data not consumed entirely when explicitly deserializing";

// Decodes one value that must span all of `bytes`: the decode's error if it
// fails, else ParseFailed(kNotConsumed) if bytes remain, else the value.
template <Decodable T>
[[nodiscard]] DecodeResult<T> deserialize(std::span<const std::uint8_t> bytes) {
  Reader reader(bytes);
  auto value = Codec<T>::consensus_decode(reader);
  if (!value) return value;
  if (reader.position() != bytes.size())
    return util::Unexpected(Error::parse_failed(kNotConsumed));
  return value;
}

template <CanonicalBytes T>
std::vector<std::uint8_t> as_canonical_bytes(
    const T& value,
    diagnostics::Location where = diagnostics::Location::current()) {
  return serialize(value, where);
}

template <CanonicalBytes T>
[[nodiscard]] DecodeResult<T> from_canonical_bytes(
    std::span<const std::uint8_t> bytes) {
  return deserialize<T>(bytes);
}

}  // namespace consensus
