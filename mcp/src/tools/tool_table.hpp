#pragma once
// Tools as table rows: a ToolRow gives a tool's name, description, input schema and handler,
// and TableTool serves one row with the handles every handler may use (ToolContext). A tool
// keeps nothing mutable of its own, so one object serves any number of calls at once; what the
// handles share (the session state, the written brand documents) is guarded where it lives.

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "server/tool.hpp"
#include "tools/session_state.hpp"
#include "zarn/json/value.hpp"

namespace zarn::db {
class BrandRepository;
class ProjectRepository;
}  // namespace zarn::db

namespace zarn::mcp {

class WrittenDocuments;

// The shared handles of a serve run. A handler uses the ones it needs; the others may be null.
struct ToolContext {
  std::shared_ptr<const db::BrandRepository> brands;
  std::shared_ptr<const db::ProjectRepository> projects;
  std::shared_ptr<SessionState> session;
  // The brand documents the brand tools have written; null: each reply writes its document.
  std::shared_ptr<WrittenDocuments> written_brands;
};

using ToolOutcome = std::expected<ToolValue, ToolError>;

// A plain coroutine function that owns what it is given: the handles and the call's arguments
// (null when the request gave none).
using ToolHandler = boost::asio::awaitable<ToolOutcome> (*)(ToolContext context,
                                                            json::Value arguments);

struct ToolRow {
  std::string_view name;  // a fixed snake_case name, the registry key
  std::string_view description;
  json::Value (*schema)();  // the input schema, built anew on every call
  ToolHandler call;
};

class TableTool final : public Tool {
 public:
  TableTool(const ToolRow& row, ToolContext context)
      : Tool(std::string(row.name), std::string(row.description), row.schema),
        call_(row.call),
        context_(std::move(context)) {}

  // The handler's operation gets its own copy of the handles.
  [[nodiscard]] boost::asio::awaitable<ToolOutcome> call(json::Value arguments) const override {
    return call_(context_, std::move(arguments));
  }

 private:
  ToolHandler call_;
  ToolContext context_;
};

}  // namespace zarn::mcp
