#pragma once
// Where the desktop application keeps its files: the per-user application-data directory, the
// application's directory inside it, and the default bridge socket and database paths there.
// Nothing here creates a directory or checks that one exists. Paths are raw bytes.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "main/app_error.hpp"

namespace zarn::mcp {

// The desktop application's identifier, shared with it: the name of its directory.
inline constexpr std::string_view kDesktopAppId = "dev.zarn.desktop";
inline constexpr std::string_view kSocketFileName = "zarn-mcp.sock";
inline constexpr std::string_view kDatabaseFileName = "zarn.sqlite";

// `base` and `component` joined by "/", not doubled when `base` already ends in one.
[[nodiscard]] std::string join_path(std::string_view base, std::string_view component);

// What the path rules read from the process: the variables (nullopt: not set) and the user
// database's home directory for the real user id (nullopt: the lookup failed).
struct PathEnvironment {
  std::optional<std::string> home;           // HOME
  std::optional<std::string> xdg_data_home;  // XDG_DATA_HOME, read on Linux only
  std::function<std::optional<std::string>()> user_home;

  // The process's own environment and user database.
  [[nodiscard]] static PathEnvironment current();
};

// HOME when set and not empty, else the user database's entry; none when that fails or is empty.
[[nodiscard]] std::optional<std::string> home_dir(const PathEnvironment& env);

// macOS: home + "Library/Application Support". Elsewhere: XDG_DATA_HOME when it is an absolute
// path, else home + ".local/share". None without a home directory.
[[nodiscard]] std::optional<std::string> app_data_dir(const PathEnvironment& env);

// The application-data directory joined with kDesktopAppId.
[[nodiscard]] std::optional<std::string> desktop_app_dir(const PathEnvironment& env);

// The desktop application's directory joined with "zarn-mcp.sock"; without an application-data
// directory, "could not determine the platform app-data directory; pass --socket explicitly".
[[nodiscard]] std::expected<std::string, AppError> default_socket_path(
    const PathEnvironment& env = PathEnvironment::current());

// The same with "zarn.sqlite"; the error ends in "pass --db-path explicitly".
[[nodiscard]] std::expected<std::string, AppError> default_db_path(
    const PathEnvironment& env = PathEnvironment::current());

}  // namespace zarn::mcp
