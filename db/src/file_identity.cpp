/*
 * Identifies files by the device and inode that stat reports, and detects a path that now names a
 * different file or none. OpenFiles keeps two counts for each file number, connections opening and
 * connections open, under one mutex and condition variable. begin_open blocks until no lower file
 * number has any connection opening or open. end_open then moves a successful open into the open
 * count, and closed lowers that count. Each change that can release waiters wakes all of them.
 */
#include "file_identity.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <string_view>
#include <utility>

#include "zarn/base/os_error.hpp"
#include "zarn/base/utf8.hpp"
#include "zarn/log/log.hpp"

namespace zarn::db::detail {
namespace {

constexpr std::string_view kPoolTarget = "sqlite::pool";

// Refuses the file: the error says what happened to it, and so does a WARN event.
SqlError refuse(const std::string& file, std::string_view what) {
  // The lossy conversion lets a name that is not UTF-8 still appear in the log and the message.
  const std::string path = base::to_lossy_utf8(file);
  ZARN_LOG(kWarn, kPoolTarget,
           "database file " + std::string(what) + " since it was opened; refusing to serve it",
           log::display("path", path));
  return SqlError::io("database file " + path + " " + std::string(what) + " since it was opened");
}

// The status of `file`, or the errno of the failed look-up.
std::expected<struct stat, int> look_up(const std::string& file) {
  struct stat st{};
  // errno is read right after stat fails, before another call can change it.
  if (::stat(file.c_str(), &st) != 0) return std::unexpected(errno);
  return st;
}

SqlError look_up_error(const std::string& file, int err) {
  return SqlError::io("cannot look up database file " + base::to_lossy_utf8(file) + ": " +
                      base::os_error_text(err));
}

}  // namespace

std::expected<FileIdentity, SqlError> identify_file(std::string file) {
  FileIdentity identity{std::move(file)};
  // An in-memory or temporary database skips stat and keeps device and inode at 0.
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
  // Only ENOENT counts as deletion; other look-up failures are plain I/O errors, neither refused
  // nor logged.
  if (!st && st.error() == ENOENT) return std::unexpected(refuse(opened.file, "was deleted"));
  if (!st) return std::unexpected(look_up_error(opened.file, st.error()));
  if (!same_identity(FileIdentity{opened.file, st->st_dev, st->st_ino}, opened)) {
    return std::unexpected(refuse(opened.file, "was replaced by another file"));
  }
  return {};
}

std::optional<FileIdentity> file_now(const std::string& file) {
  auto st = look_up(file);
  if (!st) return std::nullopt;
  return FileIdentity{file, st->st_dev, st->st_ino};
}

bool same_identity(const FileIdentity& a, const FileIdentity& b) {
  // Names are not compared: a file reached under another name is still the same file.
  return a.device == b.device && a.inode == b.inode;
}

bool OpenFiles::begin_open(std::uint64_t file_number,
                           std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mu_);
  auto earlier = [file_number](const std::map<std::uint64_t, std::size_t>& counts) {
    // A map's first key is its smallest. A connection to file 2 waits while file 1 has any count;
    // a connection to file 1 never waits on file 1 or on later files.
    return !counts.empty() && counts.begin()->first < file_number;
  };
  // With a predicate, wait_until returns the predicate's final value, so a turn that comes at the
  // deadline still counts.
  const bool turn =
      changed_cv_.wait_until(lock, deadline, [&] { return !earlier(open_) && !earlier(opening_); });
  // Counted as opening under the same lock, so connections to later files that arrive now see it
  // and wait.
  if (turn) ++opening_[file_number];
  return turn;
}

void OpenFiles::end_open(std::uint64_t file_number, bool opened) {
  std::lock_guard lock(mu_);
  // Erasing the entry at zero keeps the rule that no count is 0, which earlier() relies on.
  if (auto it = opening_.find(file_number); it != opening_.end() && --it->second == 0) {
    opening_.erase(it);
  }
  if (opened) ++open_[file_number];
  // Wakes waiters after every end, because a failed open can also release them.
  changed_cv_.notify_all();
}

void OpenFiles::closed(std::uint64_t file_number) {
  std::lock_guard lock(mu_);
  auto it = open_.find(file_number);
  // Closing a file number with no open count does nothing.
  if (it == open_.end()) return;
  if (--it->second == 0) {
    open_.erase(it);
    // Only the last close for a file can change what earlier() sees, so only it wakes waiters.
    changed_cv_.notify_all();
  }
}

}  // namespace zarn::db::detail
