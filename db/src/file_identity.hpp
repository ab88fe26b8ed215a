#pragma once
// Which file a connection has open, by device and inode, so that a database file deleted or
// replaced under the program is refused rather than served: a connection to a deleted file
// would serve its old data, and a new connection would open (or create) another file.

#include <sys/types.h>

#include <expected>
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

}  // namespace zarn::db::detail
