/*
 * Implements the helpers a test uses to drive the server binary over its standard streams and to
 * read or edit its SQLite file directly. ServeSession starts the child with arguments from
 * serve_process_options, sends each request as one JSON-RPC line with an increasing id, and reads
 * replies by counting line feeds in the child's accumulated stdout, so each reply is taken to be
 * exactly one line, in order. tool_reply and error_reply pick apart a parsed reply, and
 * listed_brands and wait_for_brands build on them to poll brand_list. Failures are reported as
 * non-fatal gtest failures together with an empty or null value, so callers keep running and must
 * check what they get.
 */
#include "serve_session.hpp"

#include <stdlib.h>

#include <algorithm>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "zarn/json/reader.hpp"
#include "zarn/json/writer.hpp"

namespace zarn::mcp::test {

namespace {

// Deleter for SqlitePtr, so every connection opened here is closed when the pointer leaves scope,
// including on the early failure return.
struct SqliteCloser {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using SqlitePtr = std::unique_ptr<sqlite3, SqliteCloser>;

SqlitePtr open_sqlite(const std::filesystem::path& db_file) {
  sqlite3* raw = nullptr;
  // Opened read-write without SQLITE_OPEN_CREATE, so a missing database file fails instead of
  // being created.
  const int rc = sqlite3_open_v2(db_file.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
  // Wrapped before rc is checked because sqlite3_open_v2 can hand back a handle even on failure,
  // and that handle still has to be closed.
  SqlitePtr db(raw);
  if (rc != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << db_file << ": " << sqlite3_errstr(rc);
    return nullptr;
  }
  // Waits up to 5000 ms on a lock held by the server instead of failing at once with SQLITE_BUSY.
  sqlite3_busy_timeout(raw, 5000);
  return db;
}

// sqlite3_exec callback: each call appends one row to the vector passed as ctx, turning NULL cells
// into the text "NULL"; returning 0 lets sqlite3_exec continue.
int collect_row(void* ctx, int n, char** values, char**) {
  auto* rows = static_cast<std::vector<std::vector<std::string>>*>(ctx);
  auto& row = rows->emplace_back();
  for (int i = 0; i < n; ++i) row.emplace_back(values[i] != nullptr ? values[i] : "NULL");
  return 0;
}

}  // namespace

// On a parse fault the test gets a non-fatal failure and a default json::Value, so the caller
// keeps running with a null value.
json::Value parse_json(std::string_view text) {
  auto value = json::parse(text);
  if (!value) {
    ADD_FAILURE() << "not JSON (" << value.error().to_string() << "): " << text;
    return json::Value();
  }
  return std::move(*value);
}

std::vector<std::vector<std::string>> query_sql(const std::filesystem::path& db_file,
                                                const std::string& sql) {
  std::vector<std::vector<std::string>> rows;
  SqlitePtr db = open_sqlite(db_file);
  // open_sqlite has already reported the failure; an empty row set is returned.
  if (!db) return rows;
  char* err = nullptr;
  // Runs every statement in sql; rows from each query are appended to the same vector in statement
  // order.
  const int rc = sqlite3_exec(db.get(), sql.c_str(), collect_row, &rows, &err);
  EXPECT_EQ(rc, SQLITE_OK) << (err != nullptr ? err : "") << "\n" << sql;
  // err is allocated by SQLite and must be released with sqlite3_free, which is a no-op when it is
  // still null.
  sqlite3_free(err);
  return rows;
}

// Same as query_sql with the rows thrown away; a failing statement still fails the test.
void exec_sql(const std::filesystem::path& db_file, const std::string& sql) {
  (void)query_sql(db_file, sql);
}

ProcessOptions serve_process_options(const ServeOptions& options,
                                     const std::filesystem::path& default_db) {
  ProcessOptions process;
  // Fixed arguments come first, then the optional --db-path, then extra_args, and --stdio is
  // always last.
  process.args = {"serve", "--brand-id", options.brand_id, "--project-id", options.project_id};
  if (options.db_path) {
    process.args.push_back("--db-path");
    // An empty db_path selects the session's own file; for example ServeOptions{} gives --db-path
    // <tempdir>/zarn.sqlite.
    process.args.push_back(options.db_path->empty() ? default_db.string() : *options.db_path);
  }
  process.args.insert(process.args.end(), options.extra_args.begin(), options.extra_args.end());
  process.args.push_back("--stdio");
  // The nullopt entries drop these variables for the child; the test's own entries are appended
  // after them.
  process.env = {
      {"ZARN_MCP_LOG", std::nullopt}, {"ZARN_MCP_WORKER_THREADS", std::nullopt}, {"NO_COLOR", "1"}};
  process.env.insert(process.env.end(), options.env.begin(), options.env.end());
  return process;
}

// dir_ is declared before db_file_ and so is constructed first, which makes dir_.path() usable
// here.
ServeSession::ServeSession(ServeOptions options) : db_file_(dir_.path() / "zarn.sqlite") {
  auto child = ChildProcess::start(binary_path(), serve_process_options(options, db_file_));
  if (!child) {
    ADD_FAILURE() << "cannot start the server: " << child.error();
    // child_ stays null, so ok() is false and send_line, next_line and finish return early.
    return;
  }
  child_ = std::move(*child);
}

ServeSession::~ServeSession() {
  // Closing stdin lets a server that reads until end of input exit before the wait; after
  // finish(), child_ is null and this is skipped.
  if (child_) {
    child_->close_stdin();
    (void)child_->wait();
  }
}

bool ServeSession::send_line(std::string_view line) {
  if (!child_) return false;
  std::string framed(line);
  framed += '\n';
  return child_->write_stdin(framed);
}

std::optional<std::string> ServeSession::next_line(std::chrono::milliseconds timeout) {
  if (!child_) return std::nullopt;
  // lines_read_ counts the lines already returned; after two replies, for example, the predicate
  // waits until stdout holds at least three line feeds.
  const std::size_t wanted = lines_read_ + 1;
  const bool arrived = child_->wait_for_stdout(
      [wanted](std::string_view out) {
        return static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n')) >= wanted;
      },
      timeout);
  if (!arrived) {
    ADD_FAILURE() << "no reply line " << wanted << "; stdout so far:\n"
                  << child_->out() << "\nstderr:\n"
                  << child_->err();
    return std::nullopt;
  }
  // A copy of all stdout so far, which still begins with the lines returned earlier.
  const std::string out = child_->out();
  std::size_t start = 0;
  // Skips lines_read_ line feeds to reach the wanted line; with lines_read_ 2 and stdout
  // "a\nb\nc\n", start ends at 4, end at 5, and the result is "c".
  for (std::size_t i = 0; i < lines_read_; ++i) start = out.find('\n', start) + 1;
  const std::size_t end = out.find('\n', start);
  // Advanced only after a line has arrived, so a timed-out call leaves the position unchanged for
  // the next call.
  ++lines_read_;
  return out.substr(start, end - start);
}

std::string ServeSession::request_line(std::string_view method,
                                       std::optional<std::string_view> params) {
  // The id is a bare JSON integer read before the increment, so the first request has id 1; method
  // is quoted and escaped by json::write_string.
  std::string line = R"({"jsonrpc":"2.0","id":)" + std::to_string(next_id_++) + R"(,"method":)";
  json::write_string(method, line);
  if (params) {
    line += R"(,"params":)";
    // params is inserted as raw JSON text, so the caller must pass a valid JSON value.
    line += *params;
  }
  line += '}';
  if (!send_line(line)) {
    ADD_FAILURE() << "could not send: " << line;
    return {};
  }
  // On timeout next_line has already failed the test, and an empty string is returned.
  return next_line().value_or(std::string());
}

json::Value ServeSession::request(std::string_view method, std::optional<std::string_view> params) {
  return parse_json(request_line(method, params));
}

// Builds {"name":...,"arguments":...} with the name escaped and the arguments inserted verbatim,
// leaving out "arguments" when nullopt.
json::Value ServeSession::call_tool(std::string_view name,
                                    std::optional<std::string_view> arguments) {
  std::string params = R"({"name":)";
  json::write_string(name, params);
  if (arguments) {
    params += R"(,"arguments":)";
    params += *arguments;
  }
  params += '}';
  return request("tools/call", params);
}

json::Value ServeSession::tool_value(std::string_view name,
                                     std::optional<std::string_view> arguments) {
  const json::Value reply = call_tool(name, arguments);
  auto result = tool_reply(reply);
  // A reply that is not a tool result, such as a JSON-RPC error, and a result with isError true
  // both fail the test with the whole reply shown.
  if (!result || result->is_error) {
    ADD_FAILURE() << name << " did not succeed: " << json::to_compact(reply);
    return json::Value();
  }
  // The single content item's text is itself JSON, so it is parsed a second time.
  return parse_json(result->text);
}

ProcessResult ServeSession::finish(std::chrono::milliseconds timeout) {
  // Without a child a default ProcessResult is returned.
  if (!child_) return {};
  child_->close_stdin();
  // child_ is reset after the wait so the destructor neither closes nor waits again, and ok()
  // becomes false.
  ProcessResult result = child_->wait(timeout);
  child_.reset();
  return result;
}

std::optional<ToolReply> tool_reply(const json::Value& reply) {
  const json::Value* result = reply.find("result");
  if (result == nullptr) return std::nullopt;
  const json::Value* content = result->find("content");
  const json::Value* is_error = result->find("isError");
  // Only a result with exactly one content item and a boolean isError counts; anything else gives
  // nullopt.
  if (content == nullptr || !content->is_array() || content->as_array().size() != 1 ||
      is_error == nullptr || !is_error->is_bool()) {
    return std::nullopt;
  }
  const json::Value* text = content->as_array()[0].find("text");
  if (text == nullptr || !text->is_string()) return std::nullopt;
  return ToolReply{text->as_string(), is_error->as_bool()};
}

std::optional<ErrorReply> error_reply(const json::Value& reply) {
  const json::Value* error = reply.find("error");
  if (error == nullptr) return std::nullopt;
  const json::Value* code = error->find("code");
  const json::Value* message = error->find("message");
  // code must be a JSON integer and message a string; otherwise nullopt.
  if (code == nullptr || !code->is_integer() || message == nullptr || !message->is_string()) {
    return std::nullopt;
  }
  return ErrorReply{code->as_int64(), message->as_string()};
}

std::vector<std::string> listed_brands(ServeSession& s) {
  std::optional<ToolReply> reply = tool_reply(s.call_tool("brand_list"));
  // Failures come back as a one-element list beginning with "error: " instead of failing here,
  // leaving the decision to the caller such as wait_for_brands.
  if (!reply) return {"error: no tool result"};
  if (reply->is_error) return {"error: " + reply->text};
  const json::Value value = parse_json(reply->text);
  std::vector<std::string> ids;
  // Expects the tool text to be an object whose result member is an array of objects, each with a
  // string id.
  for (const json::Value& brand : value.find("result")->as_array()) {
    ids.push_back(brand.find("id")->as_string());
  }
  return ids;
}

void wait_for_brands(ServeSession& s, const std::vector<std::string>& expected) {
  // Polls with no pause between calls until the 2 s deadline; the do-while runs the body at least
  // once, so there is always one check.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  std::vector<std::string> listed;
  do {
    listed = listed_brands(s);
    // ASSERT inside a void helper returns from the helper only, not from the calling test; an
    // empty list passes this check.
    ASSERT_TRUE(listed.empty() || !listed.front().starts_with("error: "))
        << ::testing::PrintToString(listed);
    if (listed == expected) return;
  } while (std::chrono::steady_clock::now() < deadline);
  // Reached only when the deadline passed without a match; listed holds the last answer.
  ADD_FAILURE() << "brand_list still lists " << ::testing::PrintToString(listed);
}

}  // namespace zarn::mcp::test
