#pragma once
// The tool interface, its error, the name-ordered registry and the MCP tool result.
// A registry is filled during start-up and only read afterwards, so lookups and walks take no
// lock; tools themselves may be called from several requests at once and keep no mutable state.

#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "zarn/json/value.hpp"
#include "zarn/json/writer.hpp"

namespace zarn::mcp {

// Why a tool call did not yield a value.
struct ToolError {
  enum class Kind {
    // The arguments cannot be read: answered as JSON-RPC error -32602 "{tool}: {message}".
    kInvalidArguments,
    // The tool cannot do its job: answered as a tool result marked as an error.
    kFailed,
  };

  Kind kind;
  std::string message;

  [[nodiscard]] static ToolError invalid_arguments(std::string message) {
    return {Kind::kInvalidArguments, std::move(message)};
  }
  [[nodiscard]] static ToolError failed(std::string message) {
    return {Kind::kFailed, std::move(message)};
  }
};

// What a call yields for the reply: a JSON value, or one written already in the indented form
// (the text that json::write_indented would give for it), from a tool that keeps parts of its
// answers written.
using ToolValue = std::variant<json::Value, json::Written>;

// A tool: its fixed name, description and input schema, and its call.
class Tool {
 public:
  // `name` is a fixed snake_case name, the registry key; `schema` builds the JSON schema of the
  // arguments, anew on every call. The tool keeps its own copies of the two texts.
  Tool(std::string name, std::string description, json::Value (*schema)())
      : name_(std::move(name)), description_(std::move(description)), schema_(schema) {}
  virtual ~Tool() = default;

  Tool(const Tool&) = delete;
  Tool& operator=(const Tool&) = delete;

  [[nodiscard]] std::string_view name() const { return name_; }
  [[nodiscard]] std::string_view description() const { return description_; }
  [[nodiscard]] json::Value input_schema() const { return schema_(); }

  // `arguments` is null when the request gave none. The dispatcher keeps the tool alive until
  // the returned operation has finished; the operation owns the arguments.
  [[nodiscard]] virtual boost::asio::awaitable<std::expected<ToolValue, ToolError>> call(
      json::Value arguments) const = 0;

 private:
  std::string name_;
  std::string description_;
  json::Value (*schema_)();
};

// Tools by name, ordered by byte-wise comparison of their names.
class ToolRegistry {
 public:
  using Map = std::map<std::string, std::shared_ptr<const Tool>, std::less<>>;

  // Registers `tool` under its own name, replacing (and releasing) a tool of the same name.
  void register_tool(std::shared_ptr<const Tool> tool);

  // The tool registered under exactly `name`, or nullptr.
  [[nodiscard]] std::shared_ptr<const Tool> find(std::string_view name) const;

  [[nodiscard]] std::size_t size() const { return tools_.size(); }
  [[nodiscard]] Map::const_iterator begin() const { return tools_.begin(); }
  [[nodiscard]] Map::const_iterator end() const { return tools_.end(); }

 private:
  Map tools_;
};

// The result of a `tools/call` that reached its tool: one text item and the error flag.
struct CallToolResult {
  std::string text;
  bool is_error = false;

  // A tool's value, written as indented JSON.
  [[nodiscard]] static CallToolResult from_value(ToolValue value);
  // A failure message, unchanged.
  [[nodiscard]] static CallToolResult from_failure(std::string message);

  // {"content":[{"type":"text","text":...}],"isError":...}
  [[nodiscard]] json::Value to_json() &&;
};

}  // namespace zarn::mcp
