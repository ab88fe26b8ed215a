#include "zarn/json/decode.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "zarn/json/reader.hpp"

namespace zarn::json {
namespace {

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
  EXPECT_EQ(invalid_type(Value(5), "a string"), "invalid type: integer `5`, expected a string");
  EXPECT_EQ(invalid_value(Value(4294967296LL), "i32"),
            "invalid value: integer `4294967296`, expected i32");
  EXPECT_EQ(missing_field("method"), "missing field `method`");
  EXPECT_EQ(duplicate_field("id"), "duplicate field `id`");
  EXPECT_EQ(invalid_length(5, "fewer elements in array"),
            "invalid length 5, expected fewer elements in array");
  constexpr std::array<std::string_view, 5> kKinds = {"ui", "deck", "brochure", "video", "social"};
  EXPECT_EQ(unknown_variant("UI", one_of(kKinds)),
            "unknown variant `UI`, expected one of `ui`, `deck`, `brochure`, `video`, `social`");
  constexpr std::array<std::string_view, 2> kPlacements = {"auto", "user"};
  EXPECT_EQ(one_of(kPlacements), "`auto` or `user`");
  constexpr std::array<std::string_view, 1> kFrameworks = {"react"};
  EXPECT_EQ(one_of(kFrameworks), "`react`");
}

// The request record of the protocol: jsonrpc and method are required strings, id and params
// any value, null meaning absent.
struct Request {
  std::optional<std::string> jsonrpc;
  std::optional<Value> id;
  std::optional<std::string> method;
  std::optional<Value> params;
};

constexpr std::array<FieldSpec, 4> kRequestFields = {{
    {"jsonrpc", true},
    {"id", false},
    {"method", true},
    {"params", false},
}};

std::optional<std::string> read_request(const Value& v, Request& out,
                                        std::string_view type_name = "JsonRpcRequest") {
  return read_struct(v, type_name, kRequestFields,
                     [&out](std::size_t index, const Value& item) -> std::optional<std::string> {
                       switch (index) {
                         case 0:
                         case 2: {
                           if (!item.is_string()) return invalid_type(item, "a string");
                           (index == 0 ? out.jsonrpc : out.method) = item.as_string();
                           return std::nullopt;
                         }
                         case 1:
                           if (!item.is_null()) out.id = item;
                           return std::nullopt;
                         default:
                           if (!item.is_null()) out.params = item;
                           return std::nullopt;
                       }
                     });
}

TEST(DecodeTest, ReadStructErrors) {
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","id":1})", "missing field `method`"},
      {R"({"method":"ping"})", "missing field `jsonrpc`"},
      {R"({"jsonrpc":"2.0","method":5})", "invalid type: integer `5`, expected a string"},
      {R"({"jsonrpc":null,"method":"ping"})", "invalid type: null, expected a string"},
      {"[]", "invalid length 0, expected struct JsonRpcRequest with 4 elements"},
      {R"(["2.0"])", "invalid length 2, expected struct JsonRpcRequest with 4 elements"},
      {R"(["2.0",7,"ping",null,"x"])", "invalid length 5, expected fewer elements in array"},
      // Elements are judged before the length.
      {R"(["2.0",7,5,null,"x"])", "invalid type: integer `5`, expected a string"},
      {R"([5])", "invalid type: integer `5`, expected a string"},
      {"null", "invalid type: null, expected struct JsonRpcRequest"},
      {"7", "invalid type: integer `7`, expected struct JsonRpcRequest"},
      {R"("ping")", R"(invalid type: string "ping", expected struct JsonRpcRequest)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Request r;
    EXPECT_EQ(read_request(parsed(c.text), r), std::optional<std::string>(c.error));
  }
}

TEST(DecodeTest, ReadStructForms) {
  Request r;
  ASSERT_EQ(read_request(parsed(R"({"jsonrpc":"2.0","method":"ping","id":null,"foo":1})"), r),
            std::nullopt);
  EXPECT_EQ(r.method, "ping");
  EXPECT_FALSE(r.id.has_value());

  Request repeated;
  ASSERT_EQ(read_request(parsed(R"({"jsonrpc":"2.0","method":"ping","id":1,"id":2})"), repeated),
            std::nullopt);
  EXPECT_EQ(repeated.id, Value(2));

  Request positional;
  ASSERT_EQ(read_request(parsed(R"(["2.0",7,"ping"])"), positional), std::nullopt);
  EXPECT_EQ(positional.jsonrpc, "2.0");
  EXPECT_EQ(positional.id, Value(7));
  EXPECT_EQ(positional.method, "ping");
  EXPECT_FALSE(positional.params.has_value());

  Request other_name;
  EXPECT_EQ(read_request(parsed("7"), other_name, "CallToolParams"),
            "invalid type: integer `7`, expected struct CallToolParams");
}

}  // namespace
}  // namespace zarn::json
