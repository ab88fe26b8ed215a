#pragma once
// Installs the process-wide logging facility from the environment: ZARN_MCP_LOG holds the filter
// directives and NO_COLOR turns colour off. Called once, before anything is logged.

#include <optional>
#include <string_view>

#include "zarn/log/filter.hpp"

namespace zarn::mcp {

inline constexpr const char* kLogFilterVariable = "ZARN_MCP_LOG";
inline constexpr std::string_view kDefaultLogFilter = "info,zarn_mcp=debug";

// What init_logging installs, decided from the two variables' values (nullopt: not set).
struct LoggingSettings {
  zarn::log::Filter filter;
  bool color = true;
};

// ZARN_MCP_LOG not set, not UTF-8, or with a piece that does not parse: the default directives.
// Set and empty (or only commas): no directives, nothing passes. Colour is on unless NO_COLOR is
// set to a non-empty UTF-8 value.
[[nodiscard]] LoggingSettings logging_settings(std::optional<std::string_view> log_filter,
                                               std::optional<std::string_view> no_color);

void init_logging();

}  // namespace zarn::mcp
