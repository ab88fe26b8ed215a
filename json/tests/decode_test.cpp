/*
 * Checks the decode helpers against exact message texts. describe and the message builders are
 * tested on their own. Then a Request record is read both from a parsed Value through
 * kRequestFields and from a TextReader through kRequestTextFields. Error cases must give the same
 * message from both readers, and the text reader adds the line and column. RecordRules choose how
 * repeated keys and overlong arrays are reported, and the last test runs each member reader on
 * values it accepts and values it refuses.
 */
#include "zarn/json/decode.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "zarn/json/reader.hpp"
#include "zarn/json/text_reader.hpp"

namespace zarn::json {
namespace {

// Invalid text fails the test but still returns a null Value, so the remaining expectations run
// and report against null instead of stopping the test.
Value parsed(std::string_view text) {
  auto v = parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v.has_value() ? *v : Value();
}

TEST(DecodeTest, Describe) {
  struct Case {
    std::string_view text;
    std::string_view described;
  };
  // The cases pin the form of each number: "-0" becomes integer 0, while "-0.0" stays floating
  // point, "1.0" keeps its ".0" and 1e16 keeps its exponent form.
  const Case cases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"false", "boolean `false`"},
      {"5", "integer `5`"},
      {"-7", "integer `-7`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"1.5", "floating point `1.5`"},
      {"1.0", "floating point `1.0`"},
      {"1e16", "floating point `1e16`"},
      {"-0.0", "floating point `-0.0`"},
      {"-0", "integer `0`"},
      {R"("x")", R"(string "x")"},
      {R"("a\"b\\c\nd/é")", "string \"a\\\"b\\\\c\\nd/\xC3\xA9\""},
      {"[1]", "sequence"},
      {"{}", "map"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(describe(parsed(c.text)), c.described);
  }
}

TEST(DecodeTest, Messages) {
  // Each builder is checked with its exact text, backticks included, because callers compare these
  // messages as strings.
  EXPECT_EQ(invalid_type(Value(5), "a string"), "invalid type: integer `5`, expected a string");
  EXPECT_EQ(invalid_value(Value(4294967296LL), "i32"),
            "invalid value: integer `4294967296`, expected i32");
  EXPECT_EQ(missing_field("method"), "missing field `method`");
  EXPECT_EQ(duplicate_field("id"), "duplicate field `id`");
  EXPECT_EQ(invalid_length(5, "fewer elements in array"),
            "invalid length 5, expected fewer elements in array");
  // With three or more choices, one_of lists them comma-separated after "one of", with two it
  // joins them with "or", and with one it gives the name alone.
  constexpr std::array<std::string_view, 5> kKinds = {"ui", "deck", "brochure", "video", "social"};
  EXPECT_EQ(unknown_variant("UI", one_of(kKinds)),
            "unknown variant `UI`, expected one of `ui`, `deck`, `brochure`, `video`, `social`");
  constexpr std::array<std::string_view, 2> kPlacements = {"auto", "user"};
  EXPECT_EQ(one_of(kPlacements), "`auto` or `user`");
  constexpr std::array<std::string_view, 1> kFrameworks = {"react"};
  EXPECT_EQ(one_of(kFrameworks), "`react`");
}

// The request record of the protocol: jsonrpc and method are required strings, id and params
// any value, null meaning absent. It is read from a parsed value and straight from text, with
// one table for each reader.
struct Request {
  std::string jsonrpc;
  // A member that is absent or null both leave this field as nullopt.
  std::optional<Value> id;
  std::string method;
  std::optional<Value> params;
};

// The order of rows is the order of elements in the array form, so ["2.0",7,"ping"] fills jsonrpc,
// id and method. The boolean marks a required field, and the row count gives the "with 4 elements"
// in length errors.
constexpr std::array<RecordField<Request>, 4> kRequestFields = {{
    {"jsonrpc", true, read_member<&Request::jsonrpc, read_string>},
    {"id", false, read_member<&Request::id, read_optional<read_value>>},
    {"method", true, read_member<&Request::method, read_string>},
    {"params", false, read_member<&Request::params, read_optional<read_value>>},
}};

using Located = std::expected<void, Error>;

// This adapter and text_value turn a TextReader result into Located: they move the error out, or
// move the value into the field.
Located text_string(TextReader& r, std::string& out) {
  auto s = r.read_string();
  if (!s) return std::unexpected(std::move(s).error());
  out = std::move(*s);
  return {};
}

Located text_value(TextReader& r, Value& out) {
  auto v = r.read_value();
  if (!v) return std::unexpected(std::move(v).error());
  out = std::move(*v);
  return {};
}

constexpr std::array<TextField<Request>, 4> kRequestTextFields = {{
    {"jsonrpc", true, read_member<&Request::jsonrpc, text_string>},
    {"id", false, read_member<&Request::id, read_optional<text_value>>},
    {"method", true, read_member<&Request::method, text_string>},
    {"params", false, read_member<&Request::params, read_optional<text_value>>},
}};

// Default rules accept a repeated key and report a long array as an invalid length. kStoredRules
// make a repeated key a duplicate_field error and report a long array as trailing characters.
constexpr RecordRules kMessageRules{};
constexpr RecordRules kStoredRules{RepeatedKey::kDuplicateField, LongArray::kTrailingCharacters};

// The error text, or nullopt when the record was read: from the parsed text...
std::optional<std::string> read_request(Value v, Request& out,
                                        std::string_view type_name = "JsonRpcRequest",
                                        RecordRules rules = kMessageRules) {
  auto read = read_record(std::move(v), type_name, kRequestFields, out, rules);
  if (read) return std::nullopt;
  return std::move(read).error();
}

// ... and straight from the text, the error with its position.
std::optional<std::string> read_request_text(std::string_view text, Request& out,
                                             RecordRules rules = kMessageRules) {
  TextReader r(text);
  auto read = read_record(r, "JsonRpcRequest", kRequestTextFields, out, rules);
  // finish runs only after the record was read, and its result replaces read, so a failure there
  // is reported like a field error.
  if (read) read = r.finish();
  if (read) return std::nullopt;
  // to_string adds " at line L column C" after the message, which is the form that expected(true)
  // builds below.
  return read.error().to_string();
}

// Every case is read from the parsed value and straight from the text, under the rules it
// names; both readers give the same message, the text reader with the column it stopped at.
TEST(DecodeTest, ReadRecordErrorsFromValueAndText) {
  struct Case {
    std::string_view text;
    RecordRules rules;
    const char* error;  // nullptr: read
    std::size_t column;
  };
  // The column is where the reader stopped. In ["2.0",7,"ping",null,"x"] the closing bracket is at
  // column 25, which is where the message rules report length 5. Under the stored rules the reader
  // stops at the fifth element, which starts at column 22. A missing field is reported at the
  // closing brace.
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","id":1})", kMessageRules, "missing field `method`", 24},
      {R"({"method":"ping"})", kMessageRules, "missing field `jsonrpc`", 17},
      {R"({"jsonrpc":"2.0","method":5})", kMessageRules,
       "invalid type: integer `5`, expected a string", 27},
      {R"({"jsonrpc":null,"method":"ping"})", kMessageRules,
       "invalid type: null, expected a string", 15},
      {"[]", kMessageRules, "invalid length 0, expected struct JsonRpcRequest with 4 elements", 2},
      {R"(["2.0"])", kMessageRules,
       "invalid length 2, expected struct JsonRpcRequest with 4 elements", 7},
      {R"(["2.0",7,"ping",null,"x"])", kMessageRules,
       "invalid length 5, expected fewer elements in array", 25},
      {R"(["2.0",7,"ping",null,"x"])", kStoredRules, "trailing characters", 22},
      // Elements are judged before the length.
      {R"(["2.0",7,5,null,"x"])", kMessageRules, "invalid type: integer `5`, expected a string",
       10},
      {R"(["2.0",7,5,null,"x"])", kStoredRules, "invalid type: integer `5`, expected a string", 10},
      {R"([5])", kMessageRules, "invalid type: integer `5`, expected a string", 2},
      {"null", kMessageRules, "invalid type: null, expected struct JsonRpcRequest", 4},
      {"7", kStoredRules, "invalid type: integer `7`, expected struct JsonRpcRequest", 1},
      {R"("ping")", kMessageRules, R"(invalid type: string "ping", expected struct JsonRpcRequest)",
       6},
      {R"({"jsonrpc":"2.0","method":"ping","foo":[1,{"id":2}]})", kStoredRules, nullptr, 0},
      {R"(["2.0",7,"ping"])", kStoredRules, nullptr, 0},
      {R"({"jsonrpc":"2.0","method":"ping","id":1,"id":2})", kMessageRules, nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // This flag only labels the trace; both readers get c.rules directly.
    const bool stored = c.rules.repeated_key == RepeatedKey::kDuplicateField;
    SCOPED_TRACE(stored ? "stored-document rules" : "message rules");
    // A null error means the case must read without error under both readers.
    const auto expected = [&](bool located) -> std::optional<std::string> {
      if (c.error == nullptr) return std::nullopt;
      if (!located) return c.error;
      return std::string(c.error) + " at line 1 column " + std::to_string(c.column);
    };
    Request from_value;
    EXPECT_EQ(read_request(parsed(c.text), from_value, "JsonRpcRequest", c.rules), expected(false));
    Request from_text;
    EXPECT_EQ(read_request_text(c.text, from_text, c.rules), expected(true));
  }
}

TEST(DecodeTest, ReadRecordFormsFromValueAndText) {
  struct Read {
    Request request;
    std::optional<std::string> error;
  };
  const auto both = [](std::string_view text, RecordRules rules = kMessageRules) {
    std::array<Read, 2> out;
    out[0].error = read_request(parsed(text), out[0].request, "JsonRpcRequest", rules);
    out[1].error = read_request_text(text, out[1].request, rules);
    return out;
  };
  // A null id reads as absent, and the unknown member "foo" is skipped without error.
  for (const Read& r : both(R"({"jsonrpc":"2.0","method":"ping","id":null,"foo":1})")) {
    ASSERT_EQ(r.error, std::nullopt);
    EXPECT_EQ(r.request.method, "ping");
    EXPECT_FALSE(r.request.id.has_value());
  }
  // Under the message rules a repeated key keeps its last value, so id is 2 from both readers.
  for (const Read& r : both(R"({"jsonrpc":"2.0","method":"ping","id":1,"id":2})")) {
    ASSERT_EQ(r.error, std::nullopt);
    EXPECT_EQ(r.request.id, Value(2));
  }
  for (const Read& r : both(R"(["2.0",7,"ping"])")) {
    ASSERT_EQ(r.error, std::nullopt);
    EXPECT_EQ(r.request.jsonrpc, "2.0");
    EXPECT_EQ(r.request.id, Value(7));
    EXPECT_EQ(r.request.method, "ping");
    EXPECT_FALSE(r.request.params.has_value());
  }
  // A parsed object holds each key once, so only the text shows a repeated key to the rules.
  const auto repeated = both(R"({"jsonrpc":"2.0","method":"ping","id":1,"id":2})", kStoredRules);
  EXPECT_EQ(repeated[0].error, std::nullopt);
  EXPECT_EQ(repeated[0].request.id, Value(2));
  EXPECT_EQ(repeated[1].error, "duplicate field `id` at line 1 column 44");

  // The type name passed in is what appears in the message after "expected struct".
  Request other_name;
  EXPECT_EQ(read_request(parsed("7"), other_name, "CallToolParams"),
            "invalid type: integer `7`, expected struct CallToolParams");
}

// Each member reader on a value it takes and on values it refuses; "ok: {stored}" or the text.
TEST(DecodeTest, MemberReaders) {
  // A successful read is shown as "ok: " plus the stored value, so a single string comparison
  // covers both outcomes.
  const auto text = [](const ReadResult& read, std::string stored) {
    return read ? "ok: " + stored : read.error();
  };
  const auto as_string = [&](std::string_view json) {
    std::string out;
    auto read = read_string(parsed(json), out);
    return text(read, out);
  };
  const auto as_optional_string = [&](std::string_view json) {
    // The output starts as "before", so an "ok: none" result shows that reading null reset it to
    // nullopt.
    std::optional<std::string> out = "before";
    auto read = read_optional<read_string>(parsed(json), out);
    return text(read, out.value_or("none"));
  };
  const auto as_bool = [&](std::string_view json) {
    bool out = false;
    auto read = read_bool(parsed(json), out);
    return text(read, out ? "true" : "false");
  };
  const auto as_i32 = [&](std::string_view json) {
    std::int32_t out = 0;
    auto read = read_i32(parsed(json), out);
    return text(read, std::to_string(out));
  };
  const auto as_optional_value = [&](std::string_view json) {
    // The output starts as Value(1), so "ok: none" shows that null cleared it, and any other
    // result is shown through describe.
    std::optional<Value> out = Value(1);
    auto read = read_optional<read_value>(parsed(json), out);
    return text(read, out ? describe(*out) : "none");
  };
  // Every outcome is computed while the array is built, and the loop below only compares the
  // results, naming each case in its trace.
  const struct {
    std::string_view name;
    std::string outcome;
    std::string expected;
  } cases[] = {
      {"string", as_string(R"("a\nb")"), "ok: a\nb"},
      {"string from null", as_string("null"), "invalid type: null, expected a string"},
      {"string from number", as_string("5"), "invalid type: integer `5`, expected a string"},
      {"optional string", as_optional_string(R"("x")"), "ok: x"},
      {"optional string from null", as_optional_string("null"), "ok: none"},
      {"optional string from map", as_optional_string("{}"),
       "invalid type: map, expected a string"},
      {"bool", as_bool("true"), "ok: true"},
      {"bool from null", as_bool("null"), "invalid type: null, expected a boolean"},
      {"bool from number", as_bool("0"), "invalid type: integer `0`, expected a boolean"},
      {"i32 lowest", as_i32("-2147483648"), "ok: -2147483648"},
      {"i32 highest", as_i32("2147483647"), "ok: 2147483647"},
      {"i32 above", as_i32("2147483648"), "invalid value: integer `2147483648`, expected i32"},
      {"i32 below", as_i32("-2147483649"), "invalid value: integer `-2147483649`, expected i32"},
      {"i32 unsigned", as_i32("18446744073709551615"),
       "invalid value: integer `18446744073709551615`, expected i32"},
      {"i32 from double", as_i32("1.0"), "invalid type: floating point `1.0`, expected i32"},
      {"i32 from string", as_i32(R"("1")"), R"(invalid type: string "1", expected i32)"},
      {"optional value", as_optional_value("[1]"), "ok: sequence"},
      {"optional value from null", as_optional_value("null"), "ok: none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.outcome, c.expected);
  }
}

}  // namespace
}  // namespace zarn::json
