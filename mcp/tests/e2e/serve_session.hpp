#pragma once
// End-to-end plumbing for `zarn-mcp serve --stdio`: a temporary directory with the database
// path, a running server fed one line at a time with its replies read back in order, and a raw
// SQLite handle for editing the database between calls as the desktop application would.
// One ServeSession belongs to one test thread.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include "process_runner.hpp"
#include "zarn/json/value.hpp"
#include "zarn/testing/temp_dir.hpp"

namespace zarn::mcp::test {

using zarn::testing::TempDir;

// Parses `text` as JSON; a fault fails the calling test and gives null.
[[nodiscard]] json::Value parse_json(std::string_view text);

// Runs `sql` (one or more statements) on the database file with a connection of its own
// (foreign keys off, 5 s busy time-out); a failure fails the calling test.
void exec_sql(const std::filesystem::path& db_file, const std::string& sql);
// The rows of a query, each column as text ("NULL" for NULL).
[[nodiscard]] std::vector<std::vector<std::string>> query_sql(const std::filesystem::path& db_file,
                                                              const std::string& sql);

struct ServeOptions {
  std::string brand_id = "starter";
  std::string project_id = "demo";
  // The --db-path value; empty: "zarn.sqlite" in the session's temporary directory. nullopt:
  // no --db-path at all (the default path, from HOME).
  std::optional<std::string> db_path = std::string();
  // Arguments after the ones above ("--stdio" is always added).
  std::vector<std::string> extra_args;
  // On top of the test's environment, after ZARN_MCP_LOG and ZARN_MCP_WORKER_THREADS are
  // removed and NO_COLOR is set to "1" (so a run does not depend on the caller's settings).
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
};

// The options of a `serve --stdio` run of the binary under test.
[[nodiscard]] ProcessOptions serve_process_options(const ServeOptions& options,
                                                   const std::filesystem::path& default_db);

class ServeSession {
 public:
  // Starts the server on a database in a new temporary directory; a failure to start fails the
  // calling test (check ok()).
  explicit ServeSession(ServeOptions options = {});
  ~ServeSession();
  ServeSession(const ServeSession&) = delete;
  ServeSession& operator=(const ServeSession&) = delete;

  [[nodiscard]] bool ok() const { return child_ != nullptr; }
  [[nodiscard]] const std::filesystem::path& dir() const { return dir_.path(); }
  [[nodiscard]] const std::filesystem::path& db_file() const { return db_file_; }
  [[nodiscard]] ChildProcess& child() { return *child_; }

  // Writes one line (a line feed is added).
  bool send_line(std::string_view line);
  // The next reply line not yet returned, without its line feed; nullopt when stdout ended or
  // the timeout passed first (the calling test fails).
  [[nodiscard]] std::optional<std::string> next_line(
      std::chrono::milliseconds timeout = kDefaultTimeout);

  // Sends a request with the next id (1, 2, ...) and returns its reply line as sent.
  [[nodiscard]] std::string request_line(std::string_view method,
                                         std::optional<std::string_view> params = std::nullopt);
  // As above, parsed.
  [[nodiscard]] json::Value request(std::string_view method,
                                    std::optional<std::string_view> params = std::nullopt);

  // tools/call with `arguments` (JSON text) or none; returns the reply, parsed.
  [[nodiscard]] json::Value call_tool(std::string_view name,
                                      std::optional<std::string_view> arguments = std::nullopt);
  // The text of a tool result's single content item, parsed as JSON. Fails the test when the
  // reply is not a successful, non-error tool result.
  [[nodiscard]] json::Value tool_value(std::string_view name,
                                       std::optional<std::string_view> arguments = std::nullopt);

  void exec_sql(const std::string& sql) const { test::exec_sql(db_file_, sql); }

  // Closes standard input and waits for the process to end.
  ProcessResult finish(std::chrono::milliseconds timeout = kDefaultTimeout);

 private:
  TempDir dir_;
  std::filesystem::path db_file_;
  std::unique_ptr<ChildProcess> child_;
  std::size_t lines_read_ = 0;
  long long next_id_ = 1;
};

// The tool result members of a reply: the text and the isError flag; nullopt when the reply has
// no such result (an error response, for instance).
struct ToolReply {
  std::string text;
  bool is_error = false;
};
[[nodiscard]] std::optional<ToolReply> tool_reply(const json::Value& reply);

// The error member of a reply: code and message; nullopt for a result.
struct ErrorReply {
  long long code = 0;
  std::string message;
};
[[nodiscard]] std::optional<ErrorReply> error_reply(const json::Value& reply);

// The ids brand_list lists, in its order; a tool error is listed as "error: " and its text.
[[nodiscard]] std::vector<std::string> listed_brands(ServeSession& s);
// Calls brand_list until it lists `expected`, for up to 2 s; every answer on the way must be a
// list of brands, not an error (the calling test fails otherwise).
void wait_for_brands(ServeSession& s, const std::vector<std::string>& expected);

}  // namespace zarn::mcp::test
