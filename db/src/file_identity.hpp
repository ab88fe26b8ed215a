#pragma once
// Which file a connection has open, by device and inode, so that the pool serves the file that is
// at the path: a connection to a deleted or replaced file would serve its old data. OpenFiles
// counts the connections open on each file the pool has served. Thread-safe.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "sql_error.hpp"

namespace zarn::db::detail {

struct FileIdentity {
  std::string file;  // the name SQLite resolved; empty for an in-memory or temporary database
  dev_t device = 0;
  ino_t inode = 0;
};

// The identity of the file `file` names now; an empty name has an empty identity. A name that
// cannot be looked up is an I/O error naming it.
[[nodiscard]] std::expected<FileIdentity, SqlError> identify_file(std::string file);

// Whether `opened.file` still names the file `opened` describes. A deleted or replaced file is
// an I/O error that says which, and is logged at WARN level under the target "sqlite::pool".
[[nodiscard]] std::expected<void, SqlError> check_same_file(const FileIdentity& opened);

// The identity of the file `file` names now; nullopt when none can be looked up (deleted, or
// the look-up failed).
[[nodiscard]] std::optional<FileIdentity> file_now(const std::string& file);

[[nodiscard]] bool same_identity(const FileIdentity& a, const FileIdentity& b);

// The connections open on each file the pool has served, the files numbered from 0 in the order
// they were served. A connection to a file opens only once every connection to an earlier file
// has closed, or has failed to open: two SQLite connections of one process on different files at
// one path would share the path's "-shm" file, each taking the other's locks for its own.
class OpenFiles {
 public:
  // Waits for the turn of a connection to file `file_number` to open, or until `deadline`;
  // returns whether the turn came. After a true, call end_open.
  [[nodiscard]] bool begin_open(std::uint64_t file_number,
                                std::chrono::steady_clock::time_point deadline);
  // Ends the turn: `opened` tells whether the connection is now open.
  void end_open(std::uint64_t file_number, bool opened);
  void closed(std::uint64_t file_number);

 private:
  std::mutex mu_;
  std::condition_variable changed_cv_;
  // State below is guarded by mu_.
  std::map<std::uint64_t, std::size_t> open_;     // by file number, none at 0
  std::map<std::uint64_t, std::size_t> opening_;  // by file number, none at 0
};

}  // namespace zarn::db::detail
