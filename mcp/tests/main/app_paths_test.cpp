/*
 * Checks how the desktop application's directory, socket path and database path are derived. They
 * come from HOME, XDG_DATA_HOME and a user-database lookup, with the lookup faked so each case
 * controls it and counts calls. Both files sit in the one application directory, and each error
 * names the flag that would replace it.
 */
#include "main/app_paths.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zarn::mcp {
namespace {

// Adds a separator only when the base does not already end in one, so "/" and "/home/ana/" join
// cleanly.
TEST(AppPathsTest, JoinNeverDoublesTheSeparator) {
  EXPECT_EQ(join_path("/home/ana", "x"), "/home/ana/x");
  EXPECT_EQ(join_path("/home/ana/", "x"), "/home/ana/x");
  EXPECT_EQ(join_path("/", "x"), "/x");
  EXPECT_EQ(join_path("rel", "a/b"), "rel/a/b");
}

// A user database that answers `home` and counts its lookups.
struct FakeUserDb {
  std::optional<std::string> home;
  int lookups = 0;
};

// The lookup captures user_db by reference, so user_db must outlive the returned environment. Each
// call of the lookup counts once.
PathEnvironment environment(std::optional<std::string> home, std::optional<std::string> xdg,
                            FakeUserDb& user_db) {
  return PathEnvironment{std::move(home), std::move(xdg), [&user_db] {
                           ++user_db.lookups;
                           return user_db.home;
                         }};
}

TEST(AppPathsTest, DefaultPathsFollowHomeAndTheDataDirectoryRules) {
  struct Case {
    const char* name;
    std::optional<std::string> home;
    std::optional<std::string> xdg;
    std::optional<std::string> user_db_home;
    std::optional<std::string> app_dir;  // nullopt: no application-data directory
  };
#ifdef __APPLE__
  // Data subdirectory under the home directory on this platform, appended before
  // "dev.zarn.desktop".
  const std::string data = "Library/Application Support";
#else
  const std::string data = ".local/share";
#endif
  // An empty HOME counts as unset and falls back to the user database. An empty home from that
  // database gives no directory at all.
  std::vector<Case> cases = {
      {"HOME", "/home/ana", std::nullopt, "/db", "/home/ana/" + data + "/dev.zarn.desktop"},
      {"HOME with slash", "/home/ana/", std::nullopt, "/db",
       "/home/ana/" + data + "/dev.zarn.desktop"},
      {"root home", "/", std::nullopt, std::nullopt, "/" + data + "/dev.zarn.desktop"},
      {"empty HOME uses the user database", "", std::nullopt, "/var/lib/ana",
       "/var/lib/ana/" + data + "/dev.zarn.desktop"},
      {"unset HOME uses the user database", std::nullopt, std::nullopt, "/var/lib/ana",
       "/var/lib/ana/" + data + "/dev.zarn.desktop"},
      {"no home at all", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"empty user database home", "", std::nullopt, "", std::nullopt},
#ifndef __APPLE__
      {"absolute XDG_DATA_HOME wins", "/home/ana", "/data/", "/db", "/data/dev.zarn.desktop"},
      {"XDG_DATA_HOME without any home", std::nullopt, "/data", std::nullopt,
       "/data/dev.zarn.desktop"},
      {"relative XDG_DATA_HOME is ignored", "/home/ana", "data", "/db",
       "/home/ana/.local/share/dev.zarn.desktop"},
      {"empty XDG_DATA_HOME is ignored", "/home/ana", "", "/db",
       "/home/ana/.local/share/dev.zarn.desktop"},
#endif
  };
  // An absolute XDG_DATA_HOME replaces home plus ".local/share" even when there is no home. A
  // relative or empty one is skipped.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeUserDb user_db{c.user_db_home};
    PathEnvironment env = environment(c.home, c.xdg, user_db);
    EXPECT_EQ(desktop_app_dir(env), c.app_dir);
    auto socket = default_socket_path(env);
    auto db = default_db_path(env);
    if (c.app_dir) {
      // value_or keeps the comparison defined if the result holds an error, so a wrong outcome
      // fails the expectation.
      EXPECT_EQ(socket.value_or(AppError{}.message), *c.app_dir + "/zarn-mcp.sock");
      EXPECT_EQ(db.value_or(AppError{}.message), *c.app_dir + "/zarn.sqlite");
    } else {
      ASSERT_FALSE(socket.has_value());
      ASSERT_FALSE(db.has_value());
      // The two errors differ only in the flag they suggest, and neither carries any causes.
      EXPECT_EQ(socket.error().message,
                "could not determine the platform app-data directory; pass --socket explicitly");
      EXPECT_EQ(db.error().message,
                "could not determine the platform app-data directory; pass --db-path explicitly");
      EXPECT_TRUE(socket.error().causes.empty());
    }
  }
}

// The lookup runs only when HOME cannot be used: the count stays 0 with "/home/ana" and becomes 1
// with an empty HOME.
TEST(AppPathsTest, TheUserDatabaseIsOnlyAskedWithoutHome) {
  FakeUserDb user_db{"/db"};
  EXPECT_EQ(home_dir(environment("/home/ana", std::nullopt, user_db)), "/home/ana");
  EXPECT_EQ(user_db.lookups, 0);
  EXPECT_EQ(home_dir(environment("", std::nullopt, user_db)), "/db");
  EXPECT_EQ(user_db.lookups, 1);
}

TEST(AppPathsTest, TheRealUserDatabaseKnowsThisUser) {
  // Without HOME the home directory still comes from the system.
  PathEnvironment env = PathEnvironment::current();
  // Dropping HOME forces home_dir to ask the system's user database through the lookup that
  // current() supplies.
  env.home.reset();
  EXPECT_TRUE(home_dir(env).has_value());
}

}  // namespace
}  // namespace zarn::mcp
