#include "file_identity.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <string_view>
#include <utility>

#include "zarn/json/utf8.hpp"
#include "zarn/log/log.hpp"
#include "zarn/log/os_error.hpp"

namespace zarn::db::detail {
namespace {

constexpr std::string_view kPoolTarget = "sqlite::pool";

// Refuses the file: the error says what happened to it, and so does a WARN event.
SqlError refuse(const std::string& file, std::string_view what) {
  const std::string path = json::to_lossy_utf8(file);
  ZARN_LOG(kWarn, kPoolTarget,
           "database file " + std::string(what) + " since it was opened; refusing to serve it",
           log::display("path", path));
  return SqlError::io("database file " + path + " " + std::string(what) + " since it was opened");
}

// The status of `file`, or the errno of the failed look-up.
std::expected<struct stat, int> look_up(const std::string& file) {
  struct stat st{};
  if (::stat(file.c_str(), &st) != 0) return std::unexpected(errno);
  return st;
}

SqlError look_up_error(const std::string& file, int err) {
  return SqlError::io("cannot look up database file " + json::to_lossy_utf8(file) + ": " +
                      log::os_error_text(err));
}

}  // namespace

std::expected<FileIdentity, SqlError> identify_file(std::string file) {
  FileIdentity identity{std::move(file)};
  if (identity.file.empty()) return identity;
  auto st = look_up(identity.file);
  if (!st) return std::unexpected(look_up_error(identity.file, st.error()));
  identity.device = st->st_dev;
  identity.inode = st->st_ino;
  return identity;
}

std::expected<void, SqlError> check_same_file(const FileIdentity& opened) {
  if (opened.file.empty()) return {};
  auto st = look_up(opened.file);
  if (!st && st.error() == ENOENT) return std::unexpected(refuse(opened.file, "was deleted"));
  if (!st) return std::unexpected(look_up_error(opened.file, st.error()));
  if (st->st_dev != opened.device || st->st_ino != opened.inode) {
    return std::unexpected(refuse(opened.file, "was replaced by another file"));
  }
  return {};
}

}  // namespace zarn::db::detail
