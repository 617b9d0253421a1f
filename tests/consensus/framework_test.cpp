// SPDX-License-Identifier: MIT
// The generic framework, exercised through a one-byte test element whose
// byte 0xFF is not a valid encoding.
#include "consensus/framework.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "support/vectors.h"

namespace codec_test {
// Defines a minimal element type with its codec and uses it to pin down the framework's byte
// format, its reader and writer, and its errors. A list is a 16-bit little-endian count followed
// by its elements, and a pair is its two members in order, so the expected bytes can be written
// out by hand. Decoding stops at the first failure, whether a short read or a refused element, and
// deserialize also demands that the input is used up. Encoding can fail as well, on a list too
// long for its count. Errors are compared through their debug text.
struct Tag {
  std::uint8_t value;
  friend bool operator==(const Tag&, const Tag&) = default;
};
}  // namespace codec_test

// The specialization has to stand in a namespace that encloses consensus, which is why codec_test
// is closed before it and the test namespace opens after it.
template <>
struct consensus::Codec<codec_test::Tag> {
  // Writes the value as it is, 0xFF included; the refusal is on the decoding side.
  static EncodeResult consensus_encode(const codec_test::Tag& tag,
                                       Writer& writer) {
    const std::uint8_t byte = tag.value;
    return writer.write_all(std::span(&byte, 1));
  }
  // The byte is read before it is judged, so a refused tag has already been consumed, while
  // missing input returns the read error first.
  static DecodeResult<codec_test::Tag> consensus_decode(Reader& reader) {
    auto bytes = read_array<1>(reader);
    if (!bytes) return util::Unexpected(std::move(bytes).error());
    if ((*bytes)[0] == 0xFF) return util::Unexpected(invalid_encoding("tag"));
    return codec_test::Tag{(*bytes)[0]};
  }
};

namespace {

using codec_test::Tag;
using consensus::deserialize;
using consensus::Error;
using consensus::Reader;
using consensus::serialize;
using consensus::Writer;
using test_support::from_hex;
using test_support::to_hex;

using Tags = std::vector<Tag>;
using PrefixedTags = std::pair<Tag, Tags>;

static_assert(consensus::CanonicalBytes<Tags>);
static_assert(consensus::CanonicalBytes<PrefixedTags>);
static_assert(consensus::CanonicalBytes<std::uint16_t>);
// A type without a codec must fail the concept rather than break inside a template, and a list is
// no more decodable than its element.
static_assert(!consensus::Encodable<int>);
static_assert(!consensus::Decodable<std::vector<int>>);

// The Io( ) wrapper is added when a decode passes on a stream error; the reader's own error,
// checked in the first Stream test, prints without it.
constexpr const char* kEof =
    "Io(Error { kind: UnexpectedEof, message: \"failed to fill whole "
    "buffer\" })";
constexpr const char* kTooLong =
    "Custom { kind: Other, error: \"Value is too long\" }";

// The remainder by 255 keeps the values in 0 to 254, so the list has no 0xFF and can be decoded
// again.
Tags tags(std::size_t n) {
  Tags list;
  for (std::size_t i = 0; i < n; ++i)
    list.push_back(Tag{static_cast<std::uint8_t>(i % 255)});
  return list;
}

TEST(Stream, ReaderCopiesExactlyOrFailsWithoutMoving) {
  const std::vector<std::uint8_t> bytes = {1, 2, 3};
  Reader reader(bytes);
  std::array<std::uint8_t, 2> two{};
  ASSERT_TRUE(reader.read_exact(two).has_value());
  EXPECT_EQ(two, (std::array<std::uint8_t, 2>{1, 2}));
  EXPECT_EQ(reader.position(), 2u);
  // Refilled with a value absent from the input, so that a partial copy by the failing read would
  // show.
  two = {9, 9};
  auto short_read = reader.read_exact(two);
  ASSERT_FALSE(short_read.has_value());
  EXPECT_EQ(debug(short_read.error()),
            "Error { kind: UnexpectedEof, message: \"failed to fill whole "
            "buffer\" }");
  EXPECT_EQ(reader.position(), 2u);
  EXPECT_EQ(two, (std::array<std::uint8_t, 2>{9, 9}));
  // The byte the failed read could not use is still there for a smaller one.
  std::array<std::uint8_t, 1> one{};
  ASSERT_TRUE(reader.read_exact(one).has_value());
  EXPECT_EQ(one[0], 3);
  EXPECT_EQ(reader.remaining(), 0u);
}

TEST(Stream, PositionPastTheEndCountsAsNothingLeft) {
  const std::vector<std::uint8_t> bytes = {1, 2, 3, 4};
  Reader reader(bytes);
  // Position 10 in 4 bytes is accepted. A plain unsigned 4 - 10 would wrap to a huge remainder, so
  // remaining has to report 0.
  reader.set_position(10);
  EXPECT_EQ(reader.remaining(), 0u);
  std::array<std::uint8_t, 1> one{};
  EXPECT_FALSE(reader.read_exact(one).has_value());
  // Reading zero bytes succeeds even past the end and leaves the position alone.
  EXPECT_TRUE(reader.read_exact(std::span<std::uint8_t>()).has_value());
  EXPECT_EQ(reader.position(), 10u);
  auto decoded = consensus::consensus_decode<Tags>(reader);
  ASSERT_FALSE(decoded.has_value());
  EXPECT_EQ(debug(decoded.error()), kEof);
}

TEST(Stream, WriterAppendsAfterWhatTheBufferHolds) {
  std::vector<std::uint8_t> out = {0xAA};
  Writer writer(out);
  const std::uint8_t bytes[] = {1, 2};
  auto n = writer.write_all(bytes);
  ASSERT_TRUE(n.has_value());
  // The result counts the bytes of this call, not the size of the buffer, which is 3 by now.
  EXPECT_EQ(*n, 2u);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{0xAA, 1, 2}));
}

TEST(Codec, CountIsLittleEndian) {
  EXPECT_EQ(to_hex(serialize(std::uint16_t{0x1234})), "3412");
  auto decoded = deserialize<std::uint16_t>(from_hex("fcff"));
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(*decoded, 0xFFFC);
}

TEST(Codec, ListsRoundTripWithTheirCount) {
  EXPECT_EQ(to_hex(serialize(Tags{})), "0000");
  auto empty = deserialize<Tags>(from_hex("0000"));
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());

  const Tags three = {Tag{1}, Tag{0}, Tag{0x7F}};
  std::vector<std::uint8_t> out;
  Writer writer(out);
  auto n = consensus::consensus_encode(three, writer);
  ASSERT_TRUE(n.has_value());
  // Two bytes of count and one for each of the three tags.
  EXPECT_EQ(*n, 5u);
  EXPECT_EQ(to_hex(out), "030001007f");
  auto back = deserialize<Tags>(out);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, three);
}

TEST(Codec, LongestListHasCountFFFFAndDecodesIntoExactReservation) {
  const auto bytes = serialize(tags(consensus::kMaxListLength));
  ASSERT_EQ(bytes.size(), 2 + consensus::kMaxListLength);
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0xFF);
  auto back = deserialize<Tags>(bytes);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, tags(consensus::kMaxListLength));
  // The room is reserved from the decoded count, so the vector ends at exactly that capacity
  // instead of a larger one left by growth.
  EXPECT_EQ(back->capacity(), consensus::kMaxListLength);
}

TEST(Codec, TooLongListFailsBeforeWritingAnyOfItsBytes) {
  // One element too many: 65536 does not fit the 16-bit count and would be written as 0.
  const PrefixedTags value{Tag{0x42}, tags(consensus::kMaxListLength + 1)};
  std::vector<std::uint8_t> out;
  Writer writer(out);
  auto n = consensus::consensus_encode(value, writer);
  ASSERT_FALSE(n.has_value());
  EXPECT_EQ(debug(n.error()), kTooLong);
  EXPECT_EQ(n.error().kind(), diagnostics::ErrorKind::Other);
  // The first member stays written; nothing of the list, count included.
  EXPECT_EQ(to_hex(out), "42");
}

TEST(CodecDeathTest, SerializeStopsOnATooLongList) {
  const Tags list = tags(consensus::kMaxListLength + 1);
  // A made-up place in the source, which must reappear at the end of the panic message.
  const diagnostics::Location at{"src/caller.cpp", 7, 9};
  // The call ends the process, so it runs in a child process that must exit with code 101 and
  // print this text to stderr. The pattern is a regular expression, hence the escaped brackets.
  EXPECT_EXIT(static_cast<void>(serialize(list, at)),
              testing::ExitedWithCode(101),
              "^thread 'main' panicked at 'called `Result::unwrap\\(\\)` on "
              "an `Err` value: Custom \\{ kind: Other, error: \"Value is too "
              "long\" \\}', src/caller.cpp:7:9\n");
}

TEST(Codec, ShortInputFailsWithIoAtTheFirstMissingRead) {
  struct Case {
    const char* hex;
    std::size_t position_after;
  };
  // Empty, one byte of the count, and a count of 3 with two elements.
  for (const Case& c : {Case{"", 0}, Case{"03", 0}, Case{"03000102", 4}}) {
    const auto bytes = from_hex(c.hex);
    Reader reader(bytes);
    auto decoded = consensus::consensus_decode<Tags>(reader);
    ASSERT_FALSE(decoded.has_value()) << c.hex;
    EXPECT_EQ(debug(decoded.error()), kEof) << c.hex;
    EXPECT_EQ(reader.position(), c.position_after) << c.hex;
    EXPECT_EQ(debug(deserialize<Tags>(bytes).error()), kEof) << c.hex;
  }
}

TEST(Codec, LeftOverBytesFailAfterASuccessfulDecode) {
  // The count is 1 and the tag is 05, which leaves one byte, 00, unread.
  auto decoded = deserialize<Tags>(from_hex("01000500"));
  ASSERT_FALSE(decoded.has_value());
  EXPECT_EQ(debug(decoded.error()),
            "ParseFailed(\"data not consumed entirely when explicitly "
            "deserializing\")");
  EXPECT_EQ(decoded.error().variant(), Error::Variant::ParseFailed);
}

TEST(Codec, RejectedElementStopsTheDecodeAndTakesPrecedence) {
  // The rejected element is followed by more elements and left-over bytes:
  // the element's error wins.
  for (const char* hex : {"0200ff01", "0200ff0199",
                          "0300"
                          "01ff"}) {
    // In the last input the count is 3 but only 01 and ff follow: the refusal of ff is reported,
    // not the missing third element.
    auto decoded = deserialize<Tags>(from_hex(hex));
    ASSERT_FALSE(decoded.has_value()) << hex;
    EXPECT_EQ(debug(decoded.error()), "Other(InvalidEncoding(\"tag\"))") << hex;
  }
}

TEST(Codec, PairIsFirstThenSecond) {
  const PrefixedTags value{Tag{9}, {Tag{8}}};
  std::vector<std::uint8_t> out;
  Writer writer(out);
  auto n = consensus::consensus_encode(value, writer);
  ASSERT_TRUE(n.has_value());
  EXPECT_EQ(*n, 4u);
  // The first tag 09, then the list: count 0100 and its element 08.
  EXPECT_EQ(to_hex(out), "09010008");
  auto back = consensus::from_canonical_bytes<PrefixedTags>(out);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, value);
  EXPECT_EQ(consensus::as_canonical_bytes(value), out);
  // A short second member is an Io error, not a partial pair.
  EXPECT_EQ(debug(deserialize<PrefixedTags>(from_hex("0901")).error()), kEof);
}

TEST(ConsensusError, DebugFormOfEachVariant) {
  EXPECT_EQ(debug(Error::unknown_type()), "UnknownType");
  EXPECT_EQ(debug(Error::type_mismatch()), "TypeMismatch");
  EXPECT_EQ(debug(Error::incorrect_magic_bytes()), "IncorrectMagicBytes");
  // The kind and the message are both derived from the system error code; 2 is "no such file or
  // directory".
  EXPECT_EQ(debug(Error::io(diagnostics::IoError::os(2))),
            "Io(Os { code: 2, kind: NotFound, message: \"No such file or "
            "directory\" })");
  // The text is printed as a quoted literal, so quotes inside it are escaped.
  EXPECT_EQ(debug(Error::parse_failed("a \"quoted\" text")),
            R"(ParseFailed("a \"quoted\" text"))");
  EXPECT_EQ(debug(Error::other(
                std::make_unique<diagnostics::StringError>("anything"))),
            "Other(\"anything\")");
  // The accessors for the two payloads exclude each other: an error that holds a custom payload
  // gives null for the I/O one.
  const Error rejected = consensus::invalid_encoding("what");
  ASSERT_NE(rejected.other_error(), nullptr);
  EXPECT_EQ(rejected.other_error()->display(), "what");
  EXPECT_EQ(rejected.io_error(), nullptr);
}

}  // namespace
