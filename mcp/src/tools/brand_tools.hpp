#pragma once
// The four brand tools: brand_list, and brand_get_full, brand_get_tokens and brand_get_component,
// which resolve one brand (with revision pinning) and return all of its document, its tokens or
// one component; and the argument records of the last three. The tools only read.

#include <expected>
#include <optional>
#include <string>

#include "server/tool.hpp"
#include "tools/tool_table.hpp"
#include "zarn/json/value.hpp"

namespace zarn::mcp {

// The arguments of brand_get_full and brand_get_tokens: null, an object, or the array
// [brand_id, refresh].
struct BrandTargetArgs {
  std::optional<std::string> brand_id;  // none: the active brand
  bool refresh = false;

  // Fails with ToolError::InvalidArguments and the reader's text ("invalid type: null, expected
  // a boolean").
  [[nodiscard]] static std::expected<BrandTargetArgs, ToolError> from_arguments(
      json::Value&& arguments);
  [[nodiscard]] static json::Value schema();

  friend bool operator==(const BrandTargetArgs&, const BrandTargetArgs&) = default;
};

// The arguments of brand_get_component: an object, or the array [id, brand_id, refresh]. Null
// is refused like any other value that is neither.
struct ComponentArgs {
  std::string id;
  std::optional<std::string> brand_id;  // none: the active brand
  bool refresh = false;

  [[nodiscard]] static std::expected<ComponentArgs, ToolError> from_arguments(
      json::Value&& arguments);
  [[nodiscard]] static json::Value schema();

  friend bool operator==(const ComponentArgs&, const ComponentArgs&) = default;
};

// brand_list: {result: [BrandSummary...]}, most recently updated first. Any arguments are
// accepted and ignored.
extern const ToolRow kBrandList;
// brand_get_full: {resolvedTarget, result: the served document}.
extern const ToolRow kBrandGetFull;
// brand_get_tokens: {resolvedTarget, result: the document's `tokens`, or null}.
extern const ToolRow kBrandGetTokens;
// brand_get_component: {resolvedTarget, result: `components` member named exactly by `id`, or
// null}.
extern const ToolRow kBrandGetComponent;

}  // namespace zarn::mcp
