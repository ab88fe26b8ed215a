/*
 * Opens the database named by the arguments or found at the default application path, builds
 * repositories, session state and tool registry into one shared McpServer, and hands it to one
 * transport. Each step returns early with an AppError. For HTTP, make_ready_to_serve_http must
 * first succeed on the coroutine's own executor; it starts the workers and returns a spare
 * descriptor, and only then are both passed on to serve_http.
 */
#include "main/serve.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>

#include "io/descriptors.hpp"
#include "io/io_error.hpp"
#include "main/app_paths.hpp"
#include "server/mcp_server.hpp"
#include "tools/session_state.hpp"
#include "tools/tool_registry_setup.hpp"
#include "transport/http_transport.hpp"
#include "transport/stdio_transport.hpp"
#include "zarn/base/utf8.hpp"
#include "zarn/db/brand_repository.hpp"
#include "zarn/db/database.hpp"
#include "zarn/db/project_repository.hpp"
#include "zarn/log/log.hpp"

namespace zarn::mcp {

namespace {

constexpr std::string_view kTarget = "zarn_mcp";
constexpr std::string_view kServerName = "zarn";

// Makes what serving HTTP needs before anything listens: the descriptor kept spare, among the
// lowest numbers, the event loops of the calling context, which the listener uses, and of the
// workers; then checks that the descriptors left leave room for serving. The error is a report
// of one line.
std::expected<SpareDescriptor, AppError> make_ready_to_serve_http(
    const boost::asio::any_io_executor& executor, const Workers& workers) {
  // Made first, before the event loops and worker threads open descriptors of their own, so that
  // the descriptor it keeps can be one of the lowest free numbers.
  SpareDescriptor spare;
  // The timer is discarded at once. Only a throw from building it matters, and that throw is
  // turned into a one-line report through IoError.
  try {
    // A timer's service makes the context's event loop.
    boost::asio::steady_timer timer(executor);
  } catch (const boost::system::system_error& e) {
    return std::unexpected(AppError{
        "cannot serve HTTP: no event loop: " + IoError::from_error_code(e.code()).message(), {}});
  }
  if (auto started = workers.start(); !started) {
    return std::unexpected(AppError{"cannot serve HTTP: " + started.error(), {}});
  }
  // An unknown free count (nullopt) skips this check rather than failing. The limit is printed as
  // 0 when it is unknown too.
  const std::optional<std::size_t> free = free_descriptors();
  if (free && *free < kHttpServingDescriptors) {
    return std::unexpected(AppError{
        "cannot serve HTTP: too few descriptors: the limit on open files (" +
            std::to_string(descriptor_limit().value_or(0)) + ") leaves " + std::to_string(*free) +
            " free, and serving needs " + std::to_string(kHttpServingDescriptors),
        {}});
  }
  return spare;
}

}  // namespace

boost::asio::awaitable<std::expected<void, AppError>> serve(ServeArgs args, Workers workers) {
  std::string db_path;
  // An explicit path wins. An error from the default path is passed up unchanged, with no context
  // added.
  if (args.db_path) {
    db_path = std::move(*args.db_path);
  } else {
    auto default_path = default_db_path();
    if (!default_path) co_return std::unexpected(std::move(default_path).error());
    db_path = std::move(*default_path);
  }
  // Paths are bytes; logs and messages show them as text.
  const std::string db_path_text = base::to_lossy_utf8(db_path);

  ZARN_LOG(kInfo, kTarget, "zarn-mcp opening database", log::display("brand_id", args.brand_id),
           log::display("project_id", args.project_id), log::display("db_path", db_path_text));
  // The raw path bytes are opened; the lossy text is used only in the log and the error report.
  auto database = co_await db::open_database(db_path);
  if (!database) {
    co_return std::unexpected(
        AppError::with_context("connect database at " + db_path_text, database.error()));
  }

  // Both repositories are built over the same opened database, and all three shared objects are
  // moved into the registry, which the server then owns.
  auto brands = std::make_shared<db::BrandRepository>(*database);
  auto projects = std::make_shared<db::ProjectRepository>(*database);
  auto session = std::make_shared<SessionState>(args.brand_id, args.project_id);
  auto server = std::make_shared<McpServer>(
      std::string(kServerName), std::string(kVersion),
      build_tool_registry(std::move(brands), std::move(projects), std::move(session)));

  ZARN_LOG(kInfo, kTarget, "zarn-mcp starting", log::display("server", server->name()),
           log::display("version", server->version()), log::display("brand_id", args.brand_id),
           log::display("project_id", args.project_id),
           log::integer("tools", static_cast<std::int64_t>(server->tools().size())));

  // stdio is checked first, so when both transports are set only stdio runs. When neither is set,
  // the function succeeds without serving.
  if (args.stdio) {
    auto served = co_await serve_stdio(std::move(server));
    if (!served) co_return std::unexpected(AppError::from(served.error()));
    co_return std::expected<void, AppError>();
  }
  // workers is read by make_ready_to_serve_http before it is moved into serve_http; this order
  // must stay.
  if (args.http) {
    auto ready = make_ready_to_serve_http(co_await boost::asio::this_coro::executor, workers);
    if (!ready) co_return std::unexpected(std::move(ready.error()));
    // serve_http yields only a TransportError, so the end of HTTP serving is always reported as a
    // failure.
    TransportError failed =
        co_await serve_http(std::move(server), args.http->endpoint(), args.http->to_string(),
                            std::move(workers), std::move(*ready));
    co_return std::unexpected(AppError::from(failed));
  }
  co_return std::expected<void, AppError>();
}

}  // namespace zarn::mcp
