/*
 * Resolves the default socket and database paths under the desktop app's data directory. Home and
 * data-home values come from a PathEnvironment, which current() fills from the process's
 * environment and user database. Each step yields nullopt when no directory can be found, and the
 * two defaults turn that into an AppError naming the option to pass instead.
 */
#include "main/app_paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

namespace zarn::mcp {

namespace {

std::optional<std::string> env_var(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// The home directory the user database records for the real user id.
std::optional<std::string> user_database_home() {
  // sysconf returns -1 when it sets no limit; the buffer then starts at 1024 bytes.
  long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 1024);
  for (;;) {
    passwd entry{};
    passwd* found = nullptr;
    const int rc = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
    // ERANGE means the buffer is too small, so it doubles, e.g. 1024 to 2048. Once it reaches 1
    // MiB, a further ERANGE ends the lookup with nullopt.
    if (rc == ERANGE && buffer.size() < (std::size_t{1} << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0 || found == nullptr || found->pw_dir == nullptr) return std::nullopt;
    return std::string(found->pw_dir);
  }
}

std::string app_data_missing(std::string_view option) {
  std::string message = "could not determine the platform app-data directory; pass ";
  message += option;
  message += " explicitly";
  return message;
}

}  // namespace

std::string join_path(std::string_view base, std::string_view component) {
  std::string out(base);
  // A separator is added only when base lacks one: "/home/u" and "/home/u/" both give "/home/u/x".
  if (!out.ends_with('/')) out += '/';
  out += component;
  return out;
}

PathEnvironment PathEnvironment::current() {
  return PathEnvironment{env_var("HOME"), env_var("XDG_DATA_HOME"), &user_database_home};
}

std::optional<std::string> home_dir(const PathEnvironment& env) {
  // An empty HOME counts as unset and falls back to the user database.
  if (env.home && !env.home->empty()) return env.home;
  std::optional<std::string> home = env.user_home ? env.user_home() : std::nullopt;
  if (!home || home->empty()) return std::nullopt;
  return home;
}

std::optional<std::string> app_data_dir(const PathEnvironment& env) {
#ifdef __APPLE__
  auto home = home_dir(env);
  if (!home) return std::nullopt;
  return join_path(*home, "Library/Application Support");
#else
  // Only an absolute XDG_DATA_HOME is used; a relative or empty one falls back to
  // home/.local/share.
  if (env.xdg_data_home && env.xdg_data_home->starts_with('/')) return env.xdg_data_home;
  auto home = home_dir(env);
  if (!home) return std::nullopt;
  return join_path(*home, ".local/share");
#endif
}

std::optional<std::string> desktop_app_dir(const PathEnvironment& env) {
  auto dir = app_data_dir(env);
  if (!dir) return std::nullopt;
  return join_path(*dir, kDesktopAppId);
}

std::expected<std::string, AppError> default_socket_path(const PathEnvironment& env) {
  auto dir = desktop_app_dir(env);
  if (!dir) return std::unexpected(AppError{app_data_missing("--socket"), {}});
  return join_path(*dir, kSocketFileName);
}

std::expected<std::string, AppError> default_db_path(const PathEnvironment& env) {
  auto dir = desktop_app_dir(env);
  if (!dir) return std::unexpected(AppError{app_data_missing("--db-path"), {}});
  return join_path(*dir, kDatabaseFileName);
}

}  // namespace zarn::mcp
