/*
 * Tests a pull-style JSON text reader by decoding a small record, Mark, field by field, then
 * checking exact error messages and positions, the nesting limit, number conversion, and peek with
 * read_value. Each field reader takes the shared TextReader, consumes exactly one value and
 * reports failure through std::expected. read_mark builds the reader and hands it to read_record
 * with the field table and the stored-document rules. It then calls finish, which rejects anything
 * left after the record. The table's order is also the order of the array form.
 */
#include "zarn/json/text_reader.hpp"

#include <array>
#include <cmath>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "zarn/json/decode.hpp"

namespace zarn::json {
namespace {

// A toy record read the way stored documents are read: object form or array form, unknown
// members skipped, repeated members rejected, an enumeration as "name" or {"name": null}.
enum class Shape { kCircle, kSquare };

// The member comments are borne out by the tests. In array form a null tags leaves tags
// empty-optional, and an empty list gives an engaged empty vector. A null sizes is rejected with
// "expected a map".
struct Mark {
  std::string name;                              // required
  double x = 0;                                  // required
  Shape shape = Shape::kCircle;                  // required
  std::optional<std::vector<std::string>> tags;  // null or absent: none
  std::map<std::string, double> sizes;           // absent: empty; null is an error
};

// read_shape turns a matched index into the enum with static_cast, so the entries must stay in the
// order of Shape's enumerators.
constexpr std::array<std::string_view, 2> kShapeNames = {"circle", "square"};

template <typename T>
using Read = std::expected<T, Error>;

// Accepts "square" or {"square": null}; the object form must hold exactly one key, whose value is
// null. Any other kind of value fails at the value itself: {"shape":5} reports "expected value" at
// column 10, the 5.
Read<Shape> read_shape(TextReader& r) {
  std::string name;
  // peek only looks at the next value's kind; the chosen branch does the consuming.
  switch (r.peek()) {
    case TextReader::Kind::kString: {
      auto s = r.read_string();
      if (!s) return std::unexpected(s.error());
      name = *s;
      break;
    }
    case TextReader::Kind::kObject: {
      if (auto b = r.begin_object("a map"); !b) return std::unexpected(b.error());
      auto key = r.next_key();
      if (!key) return std::unexpected(key.error());
      // An engaged but empty key means the object closed without members. {"shape":{}} therefore
      // fails here, at column 11, the closing brace.
      if (!*key) return std::unexpected(r.error("expected value"));
      name = **key;
      // A non-null member value fails inside read_null, e.g. {"circle":1} gives "invalid type:
      // integer `1`, expected unit".
      if (auto n = r.read_null(); !n) return std::unexpected(n.error());
      // Per the error table, a second member or a trailing comma after the single member is
      // reported as "expected value", and a missing close brace as EOF while parsing an object.
      if (auto e = r.end_object("expected value"); !e) return std::unexpected(e.error());
      break;
    }
    default:
      return std::unexpected(r.error_at_value("expected value"));
  }
  // The name is compared only after its whole form has been consumed, and case-sensitively, so
  // "Circle" is rejected.
  for (std::size_t i = 0; i < kShapeNames.size(); ++i) {
    if (name == kShapeNames[i]) return static_cast<Shape>(i);
  }
  // The error points at the last character read. For {"shape":"Circle"} that is the closing quote
  // at column 17, and one_of lists both accepted names.
  return std::unexpected(r.error(unknown_variant(name, one_of(kShapeNames))));
}

// Appends into the caller's vector. next_element yields false at the closing bracket, which ends
// the loop with success; the "a sequence" label shows up as "expected a sequence" when the value
// is not an array.
Read<void> read_tags(TextReader& r, std::vector<std::string>& tags) {
  if (auto b = r.begin_array("a sequence"); !b) return b;
  for (;;) {
    auto more = r.next_element();
    if (!more) return std::unexpected(more.error());
    if (!*more) return {};
    auto s = r.read_string();
    if (!s) return std::unexpected(s.error());
    tags.push_back(*s);
  }
}

// Unlike record members, a repeated key inside this map is not an error: the later value
// overwrites the earlier. {"w": 1.5, ..., "w": 3} ends with w = 3.
Read<void> read_sizes(TextReader& r, std::map<std::string, double>& sizes) {
  if (auto b = r.begin_object("a map"); !b) return b;
  for (;;) {
    auto key = r.next_key();
    if (!key) return std::unexpected(key.error());
    if (!*key) return {};
    auto d = r.read_double();
    if (!d) return std::unexpected(d.error());
    sizes[**key] = *d;
  }
}

// Adapts a reader that returns its value into one that writes through a reference; on failure the
// error passes through and out is left untouched.
template <class T>
Read<void> store(Read<T> read, T& out) {
  if (!read) return std::unexpected(read.error());
  out = std::move(*read);
  return {};
}

Read<void> read_name(TextReader& r, std::string& out) { return store(r.read_string(), out); }
Read<void> read_x(TextReader& r, double& out) { return store(r.read_double(), out); }
Read<void> read_shape_member(TextReader& r, Shape& out) { return store(read_shape(r), out); }

// The bool marks a required member. Entry order gives the array-form positions and the order in
// which missing members are reported: "{\n}" reports `name` first. tags goes through
// read_optional, so null is accepted there; sizes has no such wrapper, so null is an error.
constexpr std::array<TextField<Mark>, 5> kMarkFields = {{
    {"name", true, read_member<&Mark::name, read_name>},
    {"x", true, read_member<&Mark::x, read_x>},
    {"shape", true, read_member<&Mark::shape, read_shape_member>},
    {"tags", false, read_member<&Mark::tags, read_optional<read_tags>>},
    {"sizes", false, read_member<&Mark::sizes, read_sizes>},
}};

Read<Mark> read_mark(std::string_view text) {
  TextReader r(text);
  Mark m;
  // With these rules a repeated record key fails with "duplicate field" at that key. An array form
  // with more than five elements fails with "trailing characters" at the sixth element.
  constexpr RecordRules kStored{RepeatedKey::kDuplicateField, LongArray::kTrailingCharacters};
  if (auto read = read_record(r, "Mark", kMarkFields, m, kStored); !read) {
    return std::unexpected(read.error());
  }
  // Without this step, text after a complete record would go unnoticed; `{...} {}` fails here at
  // column 37.
  if (auto f = r.finish(); !f) return std::unexpected(f.error());
  return m;
}

// The unknown member "extra" is skipped whole, even though it holds 1e999, which fails with
// "number out of range" when read into x. Skipped values are only checked for syntax, and
// {"other":[1,]} still fails.
TEST(TextReaderTest, ReadsBothForms) {
  const auto object =
      read_mark(R"( {"name": "a\tb", "x": 210, "extra": {"deep": [1e999, {"k": null}]},
      "shape": {"square": null}, "tags": ["t1", "t2"], "sizes": {"w": 1.5, "h": -2e3, "w": 3}} )");
  ASSERT_TRUE(object.has_value()) << object.error().to_string();
  EXPECT_EQ(object->name, "a\tb");
  EXPECT_EQ(object->x, 210.0);
  EXPECT_EQ(object->shape, Shape::kSquare);
  EXPECT_EQ(object->tags, (std::vector<std::string>{"t1", "t2"}));
  EXPECT_EQ(object->sizes, (std::map<std::string, double>{{"h", -2000.0}, {"w", 3.0}}));

  // A four-element array leaves out the last optional member; sizes then stays empty and the null
  // tags stays unset.
  const auto array = read_mark(R"(["n", 1, "circle", null])");
  ASSERT_TRUE(array.has_value()) << array.error().to_string();
  EXPECT_EQ(array->name, "n");
  EXPECT_EQ(array->shape, Shape::kCircle);
  EXPECT_FALSE(array->tags.has_value());
  EXPECT_TRUE(array->sizes.empty());

  const auto full = read_mark(R"(["n", 1, "circle", [], {}])");
  ASSERT_TRUE(full.has_value()) << full.error().to_string();
  EXPECT_EQ(full->tags, std::vector<std::string>{});
}

struct ErrorCase {
  const char* name;
  std::string_view text;
  const char* expected;
};

constexpr ErrorCase kErrorCases[] = {
    {"empty", "", "EOF while parsing a value at line 1 column 0"},
    {"blank", "  \n ", "EOF while parsing a value at line 2 column 1"},
    {"not a record", "5", "invalid type: integer `5`, expected struct Mark at line 1 column 1"},
    {"string record", R"( "ab")",
     R"(invalid type: string "ab", expected struct Mark at line 1 column 5)"},
    {"not json", "x", "expected value at line 1 column 1"},
    {"missing after brace", R"({"name":"n","x":1})", "missing field `shape` at line 1 column 18"},
    {"missing, first in order", "{\n}", "missing field `name` at line 2 column 1"},
    {"duplicate at the key", R"({"name":"n","name":"m"})",
     "duplicate field `name` at line 1 column 18"},
    {"string for number", R"({"x":"1"})",
     R"(invalid type: string "1", expected f64 at line 1 column 8)"},
    {"map for string", R"({"name":{"a":1}})",
     "invalid type: map, expected a string at line 1 column 9"},
    {"null for map", R"({"sizes":null})", "invalid type: null, expected a map at line 1 column 13"},
    {"bool for list", R"({"tags":true})",
     "invalid type: boolean `true`, expected a sequence at line 1 column 12"},
    {"number out of range", R"({"x":1e999})", "number out of range at line 1 column 10"},
    {"unknown variant", R"({"shape":"Circle"})",
     "unknown variant `Circle`, expected `circle` or `square` at line 1 column 17"},
    {"variant not null", R"({"shape":{"circle":1}})",
     "invalid type: integer `1`, expected unit at line 1 column 20"},
    {"variant second member", R"({"shape":{"circle":null,"square":null}})",
     "expected value at line 1 column 24"},
    {"variant trailing comma", R"({"shape":{"circle":null,}})",
     "expected value at line 1 column 24"},
    {"variant unclosed", R"({"shape":{"circle":null)",
     "EOF while parsing an object at line 1 column 23"},
    {"variant empty", R"({"shape":{}})", "expected value at line 1 column 11"},
    {"variant number", R"({"shape":5})", "expected value at line 1 column 10"},
    {"variant missing colon", R"({"shape" 5})", "expected `:` at line 1 column 10"},
    {"array too short", R"(["n",1])",
     "invalid length 2, expected struct Mark with 5 elements at line 1 column 7"},
    {"empty array", "[]",
     "invalid length 0, expected struct Mark with 5 elements at line 1 column 2"},
    {"array too long", R"(["n",1,"circle",null,{},7])", "trailing characters at line 1 column 25"},
    {"array trailing comma", R"(["n",1,"circle",null,{},])", "trailing comma at line 1 column 25"},
    {"array unclosed", R"(["n",1,"circle",null,{})",
     "EOF while parsing a list at line 1 column 23"},
    {"text after record", R"({"name":"n","x":1,"shape":"circle"} {})",
     "trailing characters at line 1 column 37"},
    {"syntax inside skipped member", R"({"other":[1,]})", "trailing comma at line 1 column 13"},
    {"trailing comma in object", R"({"name":"n",})", "trailing comma at line 1 column 13"},
    {"key not a string", R"({"name":"n",5:1})", "key must be a string at line 1 column 13"},
    {"missing comma", R"({"name":"n" "x":1})", "expected `,` or `}` at line 1 column 13"},
    {"unclosed object", R"({"name":"n")", "EOF while parsing an object at line 1 column 11"},
    {"bad string", "{\"name\":\"a\x01\"}",
     "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 11"},
};

TEST(TextReaderTest, Errors) {
  for (const auto& c : kErrorCases) {
    SCOPED_TRACE(c.name);
    // SCOPED_TRACE labels any failure with the case name, since every case runs through the same
    // assertions.
    const auto r = read_mark(c.text);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().to_string(), c.expected);
  }
}

// The prefix before the unknown member's value is 42 characters long. With 127 brackets the
// record's own level makes 128, and the error lands on the 127th '[' at column 42 + 127 = 169.
TEST(TextReaderTest, SkippedValuesCountTowardTheNestingLimit) {
  // The record itself is the first level, so an unknown member holds at most 126 more.
  const auto member = [](std::size_t levels) {
    std::string text = R"({"name":"n","x":1,"shape":"circle","deep":)";
    text.append(levels, '[');
    text.append(levels, ']');
    text += '}';
    return text;
  };
  EXPECT_TRUE(read_mark(member(126)).has_value());
  const auto r = read_mark(member(127));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "recursion limit exceeded");
  EXPECT_EQ(r.error().column, 42u + 127);
}

// Any JSON number is accepted, rounded to the nearest double. -0 keeps its sign, and -1e-400
// underflows to negative zero rather than failing. 18446744073709551616, one past the largest
// 64-bit unsigned value, is still read.
TEST(TextReaderTest, ReadDoubleTakesAnyNumberAsTheNearestDouble) {
  TextReader r("[210, -0, 1.5e-7, -1e-400, 18446744073709551616]");
  ASSERT_TRUE(r.begin_array("a sequence").has_value());
  std::vector<double> read;
  for (;;) {
    auto more = r.next_element();
    ASSERT_TRUE(more.has_value());
    if (!*more) break;
    auto d = r.read_double();
    ASSERT_TRUE(d.has_value()) << d.error().to_string();
    read.push_back(*d);
  }
  ASSERT_EQ(read.size(), 5u);
  EXPECT_EQ(read[0], 210.0);
  EXPECT_EQ(read[1], 0.0);
  EXPECT_TRUE(std::signbit(read[1]));
  EXPECT_EQ(read[2], 1.5e-7);
  EXPECT_TRUE(std::signbit(read[3]));
  EXPECT_EQ(read[4], 18446744073709551616.0);
}

// read_value consumes a whole nested value, array included, into a Value tree. read_double of the
// largest 64-bit unsigned integer yields the nearest double. After the last member, next_key
// returns an empty optional, peek reports kEnd and finish succeeds.
TEST(TextReaderTest, ReadValueAndPeek) {
  TextReader r(R"({"a": [1, "x", {"b": null}], "c": 18446744073709551615})");
  ASSERT_TRUE(r.begin_object("a map").has_value());
  auto key = r.next_key();
  ASSERT_TRUE(key.has_value() && *key == "a");
  EXPECT_EQ(r.peek(), TextReader::Kind::kArray);
  auto a = r.read_value();
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(*a, Value(Array{1, "x", Object{{"b", nullptr}}}));
  key = r.next_key();
  ASSERT_TRUE(key.has_value() && *key == "c");
  auto c = r.read_double();
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(*c, 18446744073709551615.0);
  key = r.next_key();
  ASSERT_TRUE(key.has_value() && !*key);
  EXPECT_EQ(r.peek(), TextReader::Kind::kEnd);
  EXPECT_TRUE(r.finish().has_value());
}

}  // namespace
}  // namespace zarn::json
