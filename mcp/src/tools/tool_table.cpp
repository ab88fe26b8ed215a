#include "tools/tool_table.hpp"

#include <utility>

#include "zarn/json/reader.hpp"
#include "zarn/log/check.hpp"

namespace zarn::mcp {

namespace {

// The value of `outcome`, read back when it was written already. Owns what it awaits, so that
// the tool may go before the call has run.
boost::asio::awaitable<std::expected<json::Value, ToolError>> read_back(
    boost::asio::awaitable<ToolOutcome> outcome) {
  auto value = co_await std::move(outcome);
  if (!value) co_return std::unexpected(std::move(value).error());
  if (auto* written = std::get_if<IndentedJson>(&*value)) {
    auto read = json::parse(written->text);
    ZARN_CHECK(read.has_value(), "a tool wrote a value that does not read back");
    co_return std::move(*read);
  }
  co_return std::get<json::Value>(std::move(*value));
}

}  // namespace

boost::asio::awaitable<std::expected<json::Value, ToolError>> TableTool::call(
    json::Value arguments) const {
  return read_back(respond(std::move(arguments)));
}

}  // namespace zarn::mcp
