#pragma once
// How a tool's value is shaped: {resolvedTarget, result} for tools that act on one brand or
// project, {result} for the others; and how a target was chosen.

#include <string_view>
#include <utility>

#include "zarn/json/value.hpp"

namespace zarn::mcp {

enum class TargetSource { kArgument, kActive };

[[nodiscard]] inline std::string_view source_name(TargetSource source) {
  return source == TargetSource::kArgument ? "argument" : "active";
}

[[nodiscard]] inline json::Value with_target(json::Value target, json::Value value) {
  json::Object out;
  out.append_unchecked("resolvedTarget", std::move(target));
  out.append_unchecked("result", std::move(value));
  return out;
}

[[nodiscard]] inline json::Value plain_result(json::Value value) {
  json::Object out;
  out.append_unchecked("result", std::move(value));
  return out;
}

}  // namespace zarn::mcp
