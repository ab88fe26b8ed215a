#pragma once
// The two skill tools: skills_index lists every skill of the built-in catalogue with its
// summary, get_skill returns one skill in full. Both hold nothing and only read the immutable
// catalogue, so they may run in any number of requests at once.

#include <expected>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "server/tool.hpp"
#include "zarn/json/value.hpp"

namespace zarn::mcp {

// The arguments of get_skill: an object with `name`, or the array [name]. Other members are
// skipped.
struct GetSkillArgs {
  std::string name;

  // Fails with ToolError::InvalidArguments and the reader's text ("missing field `name`").
  [[nodiscard]] static std::expected<GetSkillArgs, ToolError> from_arguments(
      json::Value&& arguments);
  [[nodiscard]] static json::Value schema();

  friend bool operator==(const GetSkillArgs&, const GetSkillArgs&) = default;
};

class SkillsIndex final : public Tool {
 public:
  [[nodiscard]] std::string_view name() const override;
  [[nodiscard]] std::string_view description() const override;
  [[nodiscard]] json::Value input_schema() const override;
  // Any arguments are accepted and ignored. {result: [{name, description, kind, roles_used}]}
  // in name order.
  [[nodiscard]] boost::asio::awaitable<std::expected<json::Value, ToolError>> call(
      json::Value arguments) const override;
};

class GetSkill final : public Tool {
 public:
  [[nodiscard]] std::string_view name() const override;
  [[nodiscard]] std::string_view description() const override;
  [[nodiscard]] json::Value input_schema() const override;
  // {result: {name, description, kind, roles_used, provenance, body}}; a name not in the
  // catalogue fails with a message that points to skills_index.
  [[nodiscard]] boost::asio::awaitable<std::expected<json::Value, ToolError>> call(
      json::Value arguments) const override;
};

}  // namespace zarn::mcp
