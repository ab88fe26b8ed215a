/*
 * Decides the log filter and colour from ZARN_MCP_LOG and NO_COLOR, then installs them
 * process-wide. logging_settings works only on the values passed to it. init_logging reads the
 * environment and hands the result to the log sink.
 */
#include "main/logging.hpp"

#include <cstdlib>
#include <utility>

#include "zarn/base/check.hpp"
#include "zarn/base/utf8.hpp"
#include "zarn/log/sink.hpp"

namespace zarn::mcp {

namespace {

zarn::log::Filter default_filter() {
  auto filter = zarn::log::Filter::parse(kDefaultLogFilter);
  // The default is a constant, so a parse failure is a program error, not a user one.
  ZARN_CHECK(filter.has_value(), "the default log filter does not parse");
  return std::move(*filter);
}

std::optional<std::string_view> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}

}  // namespace

LoggingSettings logging_settings(std::optional<std::string_view> log_filter,
                                 std::optional<std::string_view> no_color) {
  LoggingSettings settings;
  // NO_COLOR set but empty, or not UTF-8, leaves colour on.
  settings.color = !(no_color && !no_color->empty() && base::is_valid_utf8(*no_color));
  if (!log_filter || !base::is_valid_utf8(*log_filter)) {
    settings.filter = default_filter();
  } else if (auto parsed = zarn::log::Filter::parse(*log_filter)) {
    // The empty value parses to no directives: nothing passes.
    settings.filter = std::move(*parsed);
  } else {
    settings.filter = default_filter();
  }
  return settings;
}

void init_logging() {
  // Unset variables arrive as nullopt, which logging_settings treats as not set.
  LoggingSettings settings = logging_settings(env(kLogFilterVariable), env("NO_COLOR"));
  zarn::log::install(std::move(settings.filter), settings.color);
}

}  // namespace zarn::mcp
