#pragma once
// Test plumbing: a temporary directory, a raw SQLite handle for setting up and inspecting files
// behind the pool's back, and opening a database from a test.

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "migration.hpp"
#include "open.hpp"
#include "settings.hpp"
#include "zarn/db/database.hpp"
#include "zarn/testing/run.hpp"
#include "zarn/testing/temp_dir.hpp"

namespace zarn::db::testing {

using zarn::testing::run;
using zarn::testing::TempDir;

// A plain connection with foreign keys off, as another program might have one.
class RawDb {
 public:
  explicit RawDb(const std::filesystem::path& file) {
    EXPECT_EQ(sqlite3_open(file.c_str(), &db_), SQLITE_OK);
  }
  RawDb(const RawDb&) = delete;
  RawDb& operator=(const RawDb&) = delete;
  ~RawDb() { sqlite3_close(db_); }

  void exec(const std::string& sql) {
    char* err = nullptr;
    const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
    EXPECT_EQ(rc, SQLITE_OK) << (err != nullptr ? err : "") << "\n" << sql;
    sqlite3_free(err);
  }

  // Every row, each column as text ("NULL" for NULL).
  std::vector<std::vector<std::string>> rows(const std::string& sql) {
    std::vector<std::vector<std::string>> out;
    char* err = nullptr;
    const int rc = sqlite3_exec(
        db_, sql.c_str(),
        [](void* ctx, int n, char** values, char**) {
          auto* rows = static_cast<std::vector<std::vector<std::string>>*>(ctx);
          auto& row = rows->emplace_back();
          for (int i = 0; i < n; ++i) row.emplace_back(values[i] != nullptr ? values[i] : "NULL");
          return 0;
        },
        &out, &err);
    EXPECT_EQ(rc, SQLITE_OK) << (err != nullptr ? err : "") << "\n" << sql;
    sqlite3_free(err);
    return out;
  }

  // The single value of a one-row, one-column query.
  std::string value(const std::string& sql) {
    auto r = rows(sql);
    if (r.size() != 1 || r[0].size() != 1) {
      ADD_FAILURE() << "expected one value from: " << sql;
      return {};
    }
    return r[0][0];
  }

 private:
  sqlite3* db_ = nullptr;
};

inline std::expected<Database, DbError> open(const std::filesystem::path& file,
                                             DatabaseSettings settings = {}) {
  return run(open_database(file.string(), settings));
}

inline std::expected<Database, DbError> open_with(const std::filesystem::path& file,
                                                  std::span<const EmbeddedMigration> migrations,
                                                  DatabaseSettings settings = {}) {
  return run(open_database(file.string(), settings, migrations));
}

// The first n embedded migrations: a database as an earlier program version left it.
inline std::span<const EmbeddedMigration> first_migrations(std::size_t n) {
  return embedded_migrations().first(n);
}

}  // namespace zarn::db::testing
