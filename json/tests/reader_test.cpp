/*
 * Checks parse, parse_located and the TextReader against tables of malformed texts, comparing the
 * exact message with its line and column, and checks which forms are accepted: white space,
 * escapes, UTF-8, number forms, nesting depth and repeated keys. The tables kErrorCases and
 * kLocatedCases drive loops that send each text through every reader. text_reader_error reduces a
 * TextReader run to one string, so its result can be compared with Error::to_string of parse.
 * parse reports an empty path, while parse_located puts the path to the faulty value in front of
 * the same message.
 */
#include "zarn/json/reader.hpp"

#include <cmath>
#include <cstdint>
#include <expected>
#include <limits>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "zarn/json/text_reader.hpp"
#include "zarn/json/writer.hpp"

namespace zarn::json {
namespace {

// One row of the error table; text is a string_view so a row can hold an embedded NUL, as the "raw
// nul" row does by giving its length of 3.
struct ErrorCase {
  const char* name;
  std::string_view text;
  const char* expected;  // Error::to_string() of parse()
};

// Every message of the reader with a fault that gives it, and where it is reported. A fault
// seen at a byte is reported at that byte (1-based column); end of input at the number of
// bytes read on the last line. "expected `\"`" has no fault of its own here: the one place a
// quote is required, the start of a key, reports "key must be a string".
constexpr ErrorCase kErrorCases[] = {
    {"empty text", "", "EOF while parsing a value at line 1 column 0"},
    {"blank text", "   ", "EOF while parsing a value at line 1 column 3"},
    {"blank lines", "\n\n", "EOF while parsing a value at line 3 column 0"},
    {"eof after comma in list", "[1,", "EOF while parsing a value at line 1 column 3"},
    {"eof after comma in object", "{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
    {"eof after colon", "{\"a\":", "EOF while parsing a value at line 1 column 5"},
    {"eof in literal", "tr", "EOF while parsing a value at line 1 column 2"},
    {"eof in list", "[1, 2", "EOF while parsing a list at line 1 column 5"},
    {"eof after open bracket", "[", "EOF while parsing a list at line 1 column 1"},
    {"eof on next line", "[\n", "EOF while parsing a list at line 2 column 0"},
    {"eof indented", "[1,\n  2", "EOF while parsing a list at line 2 column 3"},
    {"eof in object", "{\"a\": 1", "EOF while parsing an object at line 1 column 7"},
    {"eof after open brace", "{", "EOF while parsing an object at line 1 column 1"},
    {"eof after key", "{\"a\"", "EOF while parsing an object at line 1 column 4"},
    {"eof in string", "\"abc", "EOF while parsing a string at line 1 column 4"},
    {"eof in escape", "[\"a\\", "EOF while parsing a string at line 1 column 4"},
    {"eof in hex escape", "\"\\u12", "EOF while parsing a string at line 1 column 5"},
    {"eof in utf-8 sequence", "\"\xE2\x82", "EOF while parsing a string at line 1 column 3"},
    {"missing colon", "{\"a\" 1}", "expected `:` at line 1 column 6"},
    {"missing list comma", "[1 2]", "expected `,` or `]` at line 1 column 4"},
    {"missing object comma", "{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
    {"misspelt true", "trux", "expected ident at line 1 column 4"},
    {"misspelt null", "nul1", "expected ident at line 1 column 4"},
    {"misspelt false", "[fals]", "expected ident at line 1 column 6"},
    {"ident across lines", "{\n  \"a\": tru\n}", "expected ident at line 2 column 11"},
    {"word", "hello", "expected value at line 1 column 1"},
    {"closing bracket", "]", "expected value at line 1 column 1"},
    {"leading comma", "[,1]", "expected value at line 1 column 2"},
    {"plus sign", "+1", "expected value at line 1 column 1"},
    {"single quotes", "['a']", "expected value at line 1 column 2"},
    {"unknown escape", "\"\\x\"", "invalid escape at line 1 column 3"},
    {"minus alone", "-", "invalid number at line 1 column 1"},
    {"minus letter", "-a", "invalid number at line 1 column 2"},
    {"leading zero", "01", "invalid number at line 1 column 2"},
    {"dot at end", "1.", "invalid number at line 1 column 2"},
    {"dot then bracket", "[1.]", "invalid number at line 1 column 4"},
    {"dot then exponent", "1.e5", "invalid number at line 1 column 3"},
    {"exponent at end", "1e", "invalid number at line 1 column 2"},
    {"exponent sign only", "1e+", "invalid number at line 1 column 3"},
    {"exponent letter", "[1ex]", "invalid number at line 1 column 4"},
    {"too large", "1e400", "number out of range at line 1 column 5"},
    {"too large negative", "[-1e400]", "number out of range at line 1 column 7"},
    {"lone trailing surrogate", "\"\\uDC00\"", "invalid unicode code point at line 1 column 7"},
    {"leading then non-trailing", "\"\\uD800\\u0041\"",
     "invalid unicode code point at line 1 column 13"},
    {"leading then leading", "\"\\uD800\\uD800\"",
     "invalid unicode code point at line 1 column 13"},
    {"byte 0xff", "\"\xFF\"", "invalid unicode code point at line 1 column 2"},
    {"stray continuation", "\"a\x80\"", "invalid unicode code point at line 1 column 3"},
    {"overlong", "\"\xC0\xAF\"", "invalid unicode code point at line 1 column 2"},
    {"cut sequence", "\"\xC3(\"", "invalid unicode code point at line 1 column 3"},
    {"encoded surrogate", "\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 3"},
    {"past U+10FFFF", "\"\xF4\x90\x80\x80\"", "invalid unicode code point at line 1 column 3"},
    {"raw tab", "\"a\tb\"",
     "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
    {"raw line feed", "[\"a\nb\"]",
     "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 4"},
    {"raw nul", std::string_view("\"\0\"", 3),
     "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 2"},
    {"number key", "{1:2}", "key must be a string at line 1 column 2"},
    {"number key after comma", "{\"a\":1,2}", "key must be a string at line 1 column 8"},
    {"comma first in object", "{,}", "key must be a string at line 1 column 2"},
    {"leading surrogate at end of string", "\"\\uD800\"",
     "lone leading surrogate in hex escape at line 1 column 8"},
    {"leading surrogate then other escape", "\"\\uD800\\n\"",
     "lone leading surrogate in hex escape at line 1 column 9"},
    {"trailing comma in list", "[1,]", "trailing comma at line 1 column 4"},
    {"trailing comma in object", "{\"a\":1,}", "trailing comma at line 1 column 8"},
    {"trailing comma before blank", "[1, \n]", "trailing comma at line 2 column 1"},
    {"text after value", "{} x", "trailing characters at line 1 column 4"},
    {"second value", "1 2", "trailing characters at line 1 column 3"},
    {"extra bracket", "[]]", "trailing characters at line 1 column 3"},
    {"short hex escape", "\"\\u12x4\"", "unexpected end of hex escape at line 1 column 6"},
    {"hex escape cut by quote", "\"\\u1\"", "unexpected end of hex escape at line 1 column 5"},
};

// The text reader reads and skips values by the same rules, so every case goes down each path.
std::string text_reader_error(std::string_view text, bool skip) {
  // Returns "read" when the whole text is accepted, otherwise the error text. This lets one
  // comparison cover both outcomes.
  TextReader r(text);
  // A default-constructed std::expected<void, Error> holds success, so a read_value that succeeds
  // leaves it as it is.
  std::expected<void, Error> read;
  if (skip) {
    read = r.skip_value();
  } else if (auto value = r.read_value(); !value) {
    // The value made by read_value is dropped; only its error is carried over, so both paths end
    // in the same variable.
    read = std::unexpected(value.error());
  }
  // finish runs only after a successful read, so a fault inside the value is reported before
  // anything after it; "{} x" reaches finish and gives "trailing characters".
  if (read) read = r.finish();
  return read ? "read" : read.error().to_string();
}

// Each row is run three ways: parse, the text reader reading, and the text reader skipping. parse
// never fills in a path.
TEST(ReaderTest, ErrorMessagesAndPositions) {
  for (const auto& c : kErrorCases) {
    SCOPED_TRACE(c.name);
    const auto r = parse(c.text);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().to_string(), c.expected);
    EXPECT_TRUE(r.error().path.empty());
    EXPECT_EQ(text_reader_error(c.text, false), c.expected);
    // A skipped number is checked for its syntax only: no value is made, so none is too large.
    const bool range = std::string_view(c.expected).starts_with("number out of range");
    // For "1e400", skip_value accepts the number's syntax and finish finds nothing after it, so
    // the skipping path gives "read".
    EXPECT_EQ(text_reader_error(c.text, true), range ? "read" : c.expected);
  }
}

// Covers spaces, tabs, CR and LF on both sides, and values that are not containers: a bare null
// and an empty string.
TEST(ReaderTest, AcceptsWhiteSpaceAroundTheValue) {
  for (std::string_view text : {"{}\n", " \t\r\n[ 1 , 2 ]\r\n", "null", "\"\""}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(parse(text).has_value());
  }
}

// nested(2, '[', ']') is "[[]]"; the innermost container is empty.
std::string nested(std::size_t levels, char open, char close) {
  return std::string(levels, open) + std::string(levels, close);
}

// Each level adds the five bytes {"k": in front, so nested_objects(2) is {"k":{"k":1}}.
std::string nested_objects(std::size_t levels) {
  std::string text;
  for (std::size_t i = 0; i < levels; ++i) text += "{\"k\":";
  text += "1";
  text += std::string(levels, '}');
  return text;
}

TEST(ReaderTest, NestingLimitIn127Levels) {
  // parse and parse_located are passed as function pointers, so both must share a signature and
  // enforce the same limit.
  for (auto read : {&parse, &parse_located}) {
    EXPECT_TRUE(read(nested(127, '[', ']')).has_value());
    EXPECT_TRUE(read(nested_objects(127)).has_value());

    const auto arrays = read(nested(128, '[', ']'));
    ASSERT_FALSE(arrays.has_value());
    EXPECT_EQ(arrays.error().message, "recursion limit exceeded");
    // The 128th '[' sits at byte 128 and is where the fault is reported.
    EXPECT_EQ(arrays.error().column, 128u);

    const auto objects = read(nested_objects(128));
    ASSERT_FALSE(objects.has_value());
    EXPECT_EQ(objects.error().message, "recursion limit exceeded");
    // 127 levels of five bytes take bytes 1 to 635, so the 128th '{' is byte 636 = 127 * 5 + 1.
    EXPECT_EQ(objects.error().column, 127u * 5 + 1);
  }
  // Siblings do not add up: depth is the nesting, not the count.
  std::string siblings = "[";
  // The outer bracket plus 126 inner levels gives 127 on each branch. Two branches summed would be
  // 254, far past the limit, yet the text must still parse.
  siblings += nested(126, '[', ']');
  siblings += ',';
  siblings += nested(126, '[', ']');
  siblings += ']';
  EXPECT_TRUE(parse(siblings).has_value());
}

TEST(ReaderTest, RepeatedKeyKeepsFirstPositionAndLastValue) {
  // The repeated "a" stays ahead of "b" and holds 3; Object equality here depends on member order.
  const auto r = parse(R"({"a":1,"b":2,"a":3})");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, Value(Object{{"a", 3}, {"b", 2}}));

  // Large objects go through the object's index: same rule.
  std::string text = "{";
  // Forty members k0 to k39, each followed by a comma; the repeat of k3 then closes the object.
  for (int i = 0; i < 40; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  text += "\"k3\":\"last\"}";
  const auto big = parse(text);
  ASSERT_TRUE(big.has_value());
  const Object& o = big->as_object();
  EXPECT_EQ(o.size(), 40u);
  // k3 keeps its first position (index 3) and the size stays 40, so the repeat replaced a value
  // and added no member.
  EXPECT_EQ((o.begin() + 3)->first, "k3");
  EXPECT_EQ((o.begin() + 3)->second, Value("last"));

  // Many copies of one key make one member.
  std::string same = "{";
  // Each copy ends in a comma; the last comma is turned into the closing brace.
  for (int i = 0; i < 10000; ++i) same += "\"a\":" + std::to_string(i) + ",";
  same.back() = '}';
  const auto one = parse(same);
  ASSERT_TRUE(one.has_value());
  // 9999 is the value of the last of the 10000 copies.
  EXPECT_EQ(*one, Value(Object{{"a", 9999}}));
}

// Sizes around the point where a container stops waiting on the reader's stacks and takes
// storage of its own, with containers nested on both sides of it and a key repeated from
// either side.
TEST(ReaderTest, ContainersOfEverySizeReadBack) {
  // Sizes sit on both sides of 16, the staging size named in the located cases below, and include
  // empty and single-member containers.
  for (int n : {0, 1, 15, 16, 17, 33, 100}) {
    SCOPED_TRACE(n);
    Array items;
    Object members;
    for (int i = 0; i < n; ++i) {
      // Every third item is nested, e.g. i = 0 gives [0,{"k":0}], so containers are read inside
      // containers of each size.
      Value item = i % 3 == 0 ? Value(Array{i, Object{{"k", i}}}) : Value(i);
      items.push_back(item);
      members.set("k" + std::to_string(i), std::move(item));
    }
    const Value document = Object{{"items", items}, {"members", members}};
    // The document is written compactly and read back, and must compare equal as a whole.
    const auto r = parse(to_compact(document));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, document);

    // An empty object has no key to repeat.
    if (n == 0) continue;
    // Repeats both the first key and the last key, the two ends of the member order.
    for (int repeated : {0, n - 1}) {
      std::string text = to_compact(Value(members));
      // The closing brace becomes a comma so one more member can follow; with n = 1 the text ends
      // ,"k0":"again"}.
      text.back() = ',';
      text += "\"k" + std::to_string(repeated) + "\":\"again\"}";
      Object expected = members;
      // set replaces the value in place, which is the result the reader must give for a repeated
      // key.
      expected.set("k" + std::to_string(repeated), "again");
      const auto again = parse(text);
      ASSERT_TRUE(again.has_value());
      EXPECT_EQ(*again, Value(expected));
    }
  }
}

TEST(ReaderTest, StringEscapesAndUtf8) {
  struct Case {
    std::string_view text;
    std::string_view decoded;
  };
  const Case cases[] = {
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("\u0041\u00e9\u20AC")", "A\xC3\xA9\xE2\x82\xAC"},
      {R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},
      {R"("\u0000")", std::string_view("\0", 1)},
      {"\"caf\xC3\xA9 \xF0\x9F\x98\x80 \xEF\xBF\xBF\"",
       "caf\xC3\xA9 \xF0\x9F\x98\x80 \xEF\xBF\xBF"},
      {"\"\x7F/\"", "\x7F/"},
      {"\"a long run of plain text that the reader takes eight bytes at a time\"",
       "a long run of plain text that the reader takes eight bytes at a time"},
  };
  // Each text must parse and decode to the exact bytes listed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto r = parse(c.text);
    ASSERT_TRUE(r.has_value()) << r.error().to_string();
    EXPECT_EQ(r->as_string(), c.decoded);
  }
}

TEST(ReaderTest, NumberForms) {
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kUMax = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::string_view text;
    Value expected;
  };
  // The integer boundaries: values up to int64 max stay signed, 2^63 through uint64 max become
  // unsigned, and one step past either end becomes a double.
  const Case cases[] = {
      {"0", Value(0)},
      {"-0", Value(0)},  // no fraction or exponent, and it fits: an integer
      {"-1", Value(-1)},
      {"9223372036854775807", Value(kMax)},
      {"-9223372036854775808", Value(kMin)},
      {"9223372036854775808", Value(static_cast<unsigned long long>(kMax) + 1)},
      {"18446744073709551615", Value(kUMax)},
      {"18446744073709551616", Value(18446744073709551616.0)},
      {"-9223372036854775809", Value(-9223372036854775809.0)},
      {"1.5", Value(1.5)},
      {"1.0", Value(1.0)},
      {"1e2", Value(100.0)},
      {"1E2", Value(100.0)},
      {"2.5E+3", Value(2500.0)},
      {"-1e-2", Value(-0.01)},
      {"0.30000000000000004", Value(0.30000000000000004)},
      {"9007199254740993.0", Value(9007199254740992.0)},  // halfway: rounds to even
      {"1.7976931348623157e308", Value(1.7976931348623157e308)},
      {"5e-324", Value(5e-324)},
      {"1e-400", Value(0.0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto r = parse(c.text);
    ASSERT_TRUE(r.has_value()) << r.error().to_string();
    // Type is compared as well as value, so "-0" must come back as an integer and "1.0" as a
    // double.
    EXPECT_EQ(r->type(), c.expected.type());
    EXPECT_EQ(*r, c.expected);
  }
  // Long integers beyond 64 bits become doubles, and past the double range fail.
  const std::string max_digits = "17976931348623157" + std::string(292, '0');
  // 17 digits followed by 292 zeros make 309 digits, the value 1.7976931348623157e308, the largest
  // finite double.
  const auto near_max = parse(max_digits);
  ASSERT_TRUE(near_max.has_value());
  EXPECT_EQ(*near_max, Value(1.7976931348623157e308));
  // The prefix 17976931348623159 rounds past the largest double. The '[' is byte 1 and the digits
  // fill bytes 2 to 310, so the fault is reported at the last digit.
  const auto too_long = parse("[17976931348623159" + std::string(292, '0') + "]");
  ASSERT_FALSE(too_long.has_value());
  EXPECT_EQ(too_long.error().to_string(), "number out of range at line 1 column 310");

  // -0.0 == 0.0 compares true, so only the signbit check tells a negative zero apart; -1e-400
  // underflows and keeps its sign.
  for (std::string_view text : {"-0.0", "-0e0", "-1e-400"}) {
    SCOPED_TRACE(text);
    const auto r = parse(text);
    ASSERT_TRUE(r.has_value());
    ASSERT_TRUE(r->is_double());
    EXPECT_EQ(r->as_double(), 0.0);
    EXPECT_TRUE(std::signbit(r->as_double()));
  }
}

// Same shape as ErrorCase, but expected is the output of parse_located.
struct LocatedCase {
  const char* name;
  std::string_view text;
  const char* expected;  // Error::to_string() of parse_located()
};

// A fault inside a member's value or an element is located by the path to it; a fault between
// members or elements (a missing comma, a bad key) belongs to the container around them.
constexpr LocatedCase kLocatedCases[] = {
    // Past the first sixteen items a container is read in place rather than staged.
    {"element past the staged ones", "[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,tru]",
     "[20]: expected ident at line 1 column 55"},
    {"member past the staged ones",
     R"({"a0":0,"a1":0,"a2":0,"a3":0,"a4":0,"a5":0,"a6":0,"a7":0,"a8":0,"a9":0,"a10":0,)"
     R"("a11":0,"a12":0,"a13":0,"a14":0,"a15":0,"a16":0,"a17":0,"a18":0,"a19":0,)"
     R"("a20":[1,{"b":tru}]})",
     "a20[1].b: expected ident at line 1 column 169"},
    {"nested member and element", R"({"params":{"items":[1,tru]}})",
     "params.items[1]: expected ident at line 1 column 26"},
    {"member of first element", R"([{"name":"a\q"}])",
     "[0].name: invalid escape at line 1 column 13"},
    {"indices in a row", R"([[1],[2,{"k":[nul]}]])",
     "[1][1].k[0]: expected ident at line 1 column 18"},
    {"missing colon belongs to the member", R"({"a" 1})", "a: expected `:` at line 1 column 6"},
    {"eof after key belongs to the member", R"({"a":{"b")",
     "a.b: EOF while parsing an object at line 1 column 9"},
    {"missing comma belongs to the list", R"({"a":[1 2]})",
     "a: expected `,` or `]` at line 1 column 9"},
    {"bad key belongs to the object", R"({"x":{"a\q":1}})",
     "x: invalid escape at line 1 column 10"},
    {"eof inside nested list", R"({"a":[1,)", "a: EOF while parsing a value at line 1 column 8"},
    {"top-level fault has no path", "[1,]", "trailing comma at line 1 column 4"},
    {"top-level eof", "", "EOF while parsing a value at line 1 column 0"},
    {"trailing characters carry no path", R"({"a":1} x)", "trailing characters at line 1 column 9"},
    {"number out of range in member", R"({"n":1e999})",
     "n: number out of range at line 1 column 10"},
    {"key with a dot is written as is", R"({"a.b":[x]})",
     "a.b[0]: expected value at line 1 column 9"},
};

// Each located case must also give, through parse and the text reader, the same fault with the
// path removed.
TEST(ReaderTest, LocatedErrors) {
  for (const auto& c : kLocatedCases) {
    SCOPED_TRACE(c.name);
    const auto located = parse_located(c.text);
    ASSERT_FALSE(located.has_value());
    EXPECT_EQ(located.error().to_string(), c.expected);
    // parse() and the text reader report the same fault without the path.
    Error unlocated = located.error();
    // A copy with the path cleared gives the text that the readers without paths should print.
    unlocated.path.clear();
    const auto plain = parse(c.text);
    ASSERT_FALSE(plain.has_value());
    EXPECT_EQ(plain.error().to_string(), unlocated.to_string());
    EXPECT_TRUE(plain.error().path.empty());
    EXPECT_EQ(text_reader_error(c.text, false), unlocated.to_string());
  }
}

TEST(ReaderTest, RecursionLimitIsLocatedAtTheOpeningLevel) {
  // The 128th '[' fails while 127 arrays, each entered at index 0, are open.
  const auto r = parse_located(nested(128, '[', ']'));
  ASSERT_FALSE(r.has_value());
  std::string path;
  // One "[0]" for each enclosing level: 127 steps.
  for (int i = 0; i < 127; ++i) path += "[0]";
  EXPECT_EQ(r.error().path, path);
}

TEST(ErrorTest, ToString) {
  EXPECT_EQ((Error{.message = "m", .line = 0, .column = 0, .path = {}}).to_string(), "m");
  EXPECT_EQ((Error{.message = "m", .line = 2, .column = 5, .path = {}}).to_string(),
            "m at line 2 column 5");
  EXPECT_EQ((Error{.message = "m", .line = 1, .column = 0, .path = "a[1]"}).to_string(),
            "a[1]: m at line 1 column 0");
  EXPECT_EQ((Error{.message = "m", .line = 0, .column = 0, .path = "a"}).to_string(), "a: m");
}

}  // namespace
}  // namespace zarn::json
