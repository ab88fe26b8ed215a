/*
 * Tests JSON output: string escaping, including escapes at every position of a long text against a
 * byte-by-byte reference, double formatting, integers and literals, and the compact and indented
 * styles. The streaming Writer is checked to give the same text as writing the whole value, even
 * with pieces spliced in raw. Out-of-order Writer calls abort, and Written text is shared between
 * copies. Parsed text is written back and read again.
 */
#include "zarn/json/writer.hpp"

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "zarn/json/reader.hpp"

namespace zarn::json {
namespace {

TEST(WriterTest, StringEscapes) {
  struct Case {
    std::string_view text;
    std::string_view written;
  };
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"\"\\", R"("\"\\")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string_view("\0\x01\x0b\x1f", 4), R"("\u0000\u0001\u000b\u001f")"},
      {"/\x7F", "\"/\x7F\""},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xF0\x9F\x98\x80\""},
      {"a\tb", R"("a\tb")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    std::string out;
    write_string(c.text, out);
    EXPECT_EQ(out, c.written);
    EXPECT_EQ(to_compact(Value(c.text)), c.written);
  }
}

// Escapes are found a block of bytes at a time: each byte that needs one, at every place in a
// block and with every kind of byte around it, is still found.
TEST(WriterTest, EscapesAtEveryPlaceOfALongText) {
  // The two arrays pair up by index: each special byte and its written escape.
  const std::string_view specials[] = {"\"", "\\", "\n", std::string_view("\0", 1), "\x1f"};
  const std::string_view written[] = {"\\\"", "\\\\", "\\n", "\\u0000", "\\u001f"};
  for (std::size_t kind = 0; kind < std::size(specials); ++kind) {
    // The 34-byte base text has the special inserted at offsets 0 to 23. The expected text swaps
    // that one special for its escape, so every other byte must pass through unchanged.
    for (std::size_t at = 0; at < 24; ++at) {
      // Bytes that sit close to the special ones in value: ' ', '!', '#', '[', ']', 0x7F, 0xC3.
      std::string text =
          "ab !#[]\x7F\xC3\xA9"
          "cdefghijklmnopqrstuvwxyz";
      text.insert(at, specials[kind]);
      std::string expected = "\"" + text.substr(0, at) + std::string(written[kind]) +
                             text.substr(at + specials[kind].size()) + "\"";
      // Starting from "prefix" checks that write_string appends to the string rather than
      // replacing it.
      std::string out = "prefix";
      write_string(text, out);
      EXPECT_EQ(out, "prefix" + expected) << "kind " << kind << " at " << at;
    }
  }
}

// Texts dense in escapes, several to a block and side by side, of every length around the block
// sizes, against a byte-by-byte rendering of the escape rules.
TEST(WriterTest, DenseEscapesMatchAByteByByteRendering) {
  // Reference rendering, one byte at a time, of the rules the fast writer must reproduce.
  auto by_byte = [](std::string_view text) {
    constexpr std::string_view kShortFrom = "\"\\\b\t\n\f\r";
    constexpr std::string_view kShortTo = "\"\\btnfr";
    std::string out = "\"";
    for (const char c : text) {
      if (const std::size_t at = kShortFrom.find(c); at != std::string_view::npos) {
        out += '\\';
        out += kShortTo[at];
      } else if (static_cast<unsigned char>(c) < 0x20) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
        out += buf;
      } else {
        out += c;
      }
    }
    return out + "\"";
  };
  // The length 13 is given explicitly because the alphabet ends in a NUL byte that a plain literal
  // would cut off.
  const std::string_view alphabet("a\"\\\n\t\x01\x1f \x7F\xC3\xA9/\0", 13);
  std::uint32_t seed = 12345;
  for (std::size_t length = 0; length <= 80; ++length) {
    for (int round = 0; round < 20; ++round) {
      std::string text;
      for (std::size_t i = 0; i < length; ++i) {
        // A fixed-seed linear congruential step makes every run produce the same texts. (seed >>
        // 16) % 13 picks a byte of the alphabet.
        seed = seed * 1664525 + 1013904223;
        text += alphabet[(seed >> 16) % alphabet.size()];
      }
      std::string out;
      write_string(text, out);
      ASSERT_EQ(out, by_byte(text)) << "length " << length << " round " << round;
    }
  }
}

TEST(WriterTest, DoubleForms) {
  struct Case {
    double value;
    std::string_view written;
  };
  // The cases show a finite value always keeps enough digits to read back exactly, e.g.
  // 0.30000000000000004. Integral values keep ".0". Plain notation runs from 0.00001 up to
  // 9999999999999998.0, and exponent form is used below and above, e.g. 9.99e-6 and 1e16, with no
  // '+' or zero padding. Infinities and NaN become null.
  const Case cases[] = {
      {210.0, "210.0"},
      {100.0, "100.0"},
      {1.5, "1.5"},
      {-123.456, "-123.456"},
      {0.1, "0.1"},
      {0.30000000000000004, "0.30000000000000004"},
      {1e15, "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e16, "1e16"},
      {1.5e300, "1.5e300"},
      {1e21, "1e21"},
      {-1.7976931348623157e308, "-1.7976931348623157e308"},
      {0.00001, "0.00001"},
      {0.000012345, "0.000012345"},
      {9.99e-6, "9.99e-6"},
      {1e-7, "1e-7"},
      {-2.5e-6, "-2.5e-6"},
      {5e-324, "5e-324"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    std::string out;
    write_double(c.value, out);
    EXPECT_EQ(out, c.written);
    EXPECT_EQ(to_compact(Value(c.value)), c.written);
  }
}

TEST(WriterTest, DoublesReadBackToTheSameValue) {
  for (double d : {0.1, 1.0 / 3, 2.0 / 3 * 1e-10, 123456789.123, 6.02214076e23, 1e-5, 9.5e15}) {
    SCOPED_TRACE(d);
    const auto back = parse(to_compact(Value(d)));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->as_double(), d);
  }
}

// The 64-bit extremes of both signed and unsigned are written in full, not as doubles.
TEST(WriterTest, IntegersAndLiterals) {
  EXPECT_EQ(to_compact(Value(std::numeric_limits<std::int64_t>::min())), "-9223372036854775808");
  EXPECT_EQ(to_compact(Value(std::numeric_limits<std::uint64_t>::max())), "18446744073709551615");
  EXPECT_EQ(to_compact(Value(0)), "0");
  EXPECT_EQ(to_compact(Value(true)), "true");
  EXPECT_EQ(to_compact(Value(false)), "false");
  EXPECT_EQ(to_compact(Value()), "null");
}

// Members come out in insertion order, "z" before "a", with no spaces after ':' or ','.
TEST(WriterTest, CompactKeepsInsertionOrderWithoutWhiteSpace) {
  const Value response(
      Object{{"jsonrpc", "2.0"},
             {"id", "a"},
             {"error", Object{{"code", -32601}, {"message", "method not found: foo"}}}});
  EXPECT_EQ(
      to_compact(response),
      R"({"jsonrpc":"2.0","id":"a","error":{"code":-32601,"message":"method not found: foo"}})");
  EXPECT_EQ(to_compact(Value(Object{{"z", 1}, {"a", Array{1, 2.5, nullptr, Object{}, Array{}}}})),
            R"({"z":1,"a":[1,2.5,null,{},[]]})");
}

TEST(WriterTest, Indented) {
  struct Case {
    std::string_view input;
    std::string_view written;
  };
  // Indented output uses two spaces per level and ": " after keys. Empty containers stay on one
  // line as {} or [], and scalars at the top are written as in compact form.
  const Case cases[] = {
      {R"({"result":[1,2],"x":{}})", "{\n  \"result\": [\n    1,\n    2\n  ],\n  \"x\": {}\n}"},
      {"{}", "{}"},
      {"[]", "[]"},
      {"null", "null"},
      {R"("a\nb")", R"("a\nb")"},
      {R"([[],[{"a":{"b":null}}]])",
       "[\n  [],\n  [\n    {\n      \"a\": {\n        \"b\": null\n      }\n    }\n  ]\n]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const auto v = parse(c.input);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(to_indented(*v), c.written);
  }
}

// A parse failure is recorded but a null Value is returned, so the calling test continues.
Value parse_ok(std::string_view text) {
  auto value = parse(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? std::move(*value) : Value();
}

// Streams the members of `whole` into `writer` as an object: each member value written whole,
// or spliced in as text written at the depth it stands at.
void stream_object(const Object& whole, Writer& writer, bool splice, bool indented) {
  writer.object_begin();
  for (const auto& [key, item] : whole) {
    writer.key(key);
    if (!splice) {
      writer.value(item);
      continue;
    }
    std::string part;
    // The part is written by its own Writer started at depth 1. Its indentation then matches a
    // member value of the top-level object, because raw inserts the text as is.
    Writer(part, indented ? Writer::Style::kIndented : Writer::Style::kCompact, 1).value(item);
    writer.raw(Written(std::move(part)));
  }
  writer.object_end();
}

// Every way of writing a text through the streaming writer gives the text of the whole value:
// values written whole, pieces spliced in raw at their depth, and both styles.
TEST(WriterTest, StreamedTextEqualsTheWholeValuesText) {
  const Value parts[] = {
      parse_ok(R"({"a":[1,{"b":"c\nd"},[]],"e":{}})"),
      parse_ok("[[],[{}],[1,2]]"),
      parse_ok("null"),
      parse_ok(R"("x")"),
  };
  Object whole;
  for (std::size_t i = 0; i < std::size(parts); ++i) {
    whole.append_unchecked("k" + std::to_string(i), parts[i]);
  }
  // Eight combinations: the four-member object and an empty one, each in both styles, each with
  // members written whole or spliced.
  for (const Object& object : {whole, Object{}}) {
    for (bool indented : {false, true}) {
      for (bool splice : {false, true}) {
        SCOPED_TRACE(testing::Message() << "indented " << indented << ", splice " << splice
                                        << ", members " << object.size());
        std::string text;
        Writer writer(text, indented ? Writer::Style::kIndented : Writer::Style::kCompact);
        stream_object(object, writer, splice, indented);
        // Streaming must be indistinguishable from writing the whole value at once.
        EXPECT_EQ(text, indented ? to_indented(Value(object)) : to_compact(Value(object)));
      }
    }
  }
}

// Nested begin and end pairs, including an empty array and an object holding an array, must match
// the text of the same structure parsed and rewritten.
TEST(WriterTest, StreamedScalarsAndArrays) {
  for (bool indented : {false, true}) {
    SCOPED_TRACE(indented ? "indented" : "compact");
    std::string text;
    Writer writer(text, indented ? Writer::Style::kIndented : Writer::Style::kCompact);
    writer.array_begin();
    writer.value("s\"");
    writer.value(std::int64_t{-32700});
    writer.value(true);
    writer.array_begin();
    writer.array_end();
    writer.object_begin();
    writer.key("k");
    writer.array_begin();
    writer.value(Value());
    writer.array_end();
    writer.object_end();
    writer.array_end();
    const Value expected = parse_ok(R"(["s\"",-32700,true,[],{"k":[null]}])");
    EXPECT_EQ(text, indented ? to_indented(expected) : to_compact(expected));
  }
}

// Each misuse aborts the process with "used out of turn" and a short description; EXPECT_DEATH
// runs each lambda in a child process and matches that message.
TEST(WriterDeathTest, OutOfTurnUseAborts) {
  const auto key_in_array = [] {
    std::string text;
    Writer writer(text);
    writer.array_begin();
    writer.key("k");
  };
  const auto value_without_key = [] {
    std::string text;
    Writer writer(text);
    writer.object_begin();
    writer.value(true);
  };
  const auto two_top_values = [] {
    std::string text;
    Writer writer(text);
    writer.value(true);
    writer.value(false);
  };
  const auto mismatched_close = [] {
    std::string text;
    Writer writer(text);
    writer.array_begin();
    writer.object_end();
  };
  EXPECT_DEATH(key_in_array(), "used out of turn: key");
  EXPECT_DEATH(value_without_key(), "used out of turn: a member value without its key");
  EXPECT_DEATH(two_top_values(), "used out of turn: a second value at the top");
  EXPECT_DEATH(mismatched_close(), "used out of turn: a close that matches no open");
}

// Copies of a Written share one buffer, so both report the same data pointer. take on a shared
// copy returns a copy and leaves the other intact; on the sole holder it moves the buffer out,
// keeping the same pointer.
TEST(WriterTest, WrittenTextIsSharedAndTakenWhole) {
  Written one(std::string(100, 'x'));
  Written copy = one;
  EXPECT_EQ(copy.text().data(), one.text().data());
  EXPECT_EQ(std::move(copy).take(), std::string(100, 'x'));  // shared: copied out
  EXPECT_EQ(one.text(), std::string(100, 'x'));
  const char* const data = one.text().data();
  const std::string taken = std::move(one).take();  // alone: moved out
  EXPECT_EQ(taken.data(), data);
}

TEST(WriterTest, CompactTextRoundTrips) {
  constexpr std::string_view kText =
      R"({"name":"Zarn","tokens":{"color":{"primary":"#1a2b3c","scale":[1,1.25,1.5e-7]},)"
      R"("space":-0.0,"big":18446744073709551615,"t":true,"n":null,"s":"\u0001\"é"}})";
  const auto v = parse(kText);
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(to_compact(*v), kText);
  const auto again = parse(to_indented(*v));
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *v);
}

}  // namespace
}  // namespace zarn::json
