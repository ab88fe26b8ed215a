#pragma once
// The two skill tools: skills_index lists every skill of the built-in catalogue with its
// summary, get_skill returns one skill in full; and the argument record of get_skill. Both only
// read the immutable catalogue.

#include <expected>
#include <string>

#include "server/tool.hpp"
#include "tools/tool_table.hpp"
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

// skills_index: {result: [{name, description, kind, roles_used}]} in name order. Any arguments
// are accepted and ignored.
extern const ToolRow kSkillsIndex;
// get_skill: {result: {name, description, kind, roles_used, provenance, body}}; a name not in
// the catalogue fails with a message that points to skills_index.
extern const ToolRow kGetSkill;

}  // namespace zarn::mcp
