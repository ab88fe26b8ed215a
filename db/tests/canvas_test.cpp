/*
 * Tests how `list_canvas_files` and the `CanvasFiles` scan list a canvas directory. The listing
 * keeps top-level regular `.html` files, orders them by project kind and deck order, and treats a
 * missing or unreadable canvas as empty but a failed open as an error. Each test gets its own
 * temporary root with an empty "canvas" directory in it. Files are created with `touch`, and the
 * listing is read through `names_in`, which turns a listing error into a test failure.
 */
#include "zarn/db/canvas.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "canvas_files.hpp"
#include "zarn/testing/descriptors_exhausted.hpp"
#include "zarn/testing/temp_dir.hpp"

namespace zarn::db {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// Every kind that the ordering cases expect to follow the deck order and numeric prefixes; `kUi`
// is left out because it lists in plain byte order.
constexpr core::ProjectKind kOrderedKinds[] = {
    core::ProjectKind::kDeck, core::ProjectKind::kBrochure, core::ProjectKind::kVideo,
    core::ProjectKind::kSocial};

// A deck is set only when an order is given, so `std::nullopt` yields a project with no deck at
// all, unlike an empty order.
core::Project project_of(core::ProjectKind kind, std::optional<Names> order = std::nullopt) {
  core::Project p;
  p.kind = kind;
  if (order) p.deck = core::DeckConfig{"16:9", std::move(order)};
  return p;
}

// The listing of `canvas_dir`; an error fails the test and lists nothing.
Names names_in(const std::string& canvas_dir, const core::Project& project) {
  // A missing, non-directory or unreadable canvas comes back as an empty success, so those tests
  // fail only if the listing is not empty; an error such as running out of descriptors fails here
  // instead.
  auto names = list_canvas_files(canvas_dir, project);
  if (!names) {
    ADD_FAILURE() << names.error().message();
    return {};
  }
  return std::move(*names);
}

// A fresh temporary directory per test, holding the canvas directory "canvas".
class CanvasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    canvas_ = root_ / "canvas";
    fs::create_directory(canvas_);
  }
  // A test may take the permissions away; the directory is removed afterwards.
  void TearDown() override {
    fs::permissions(canvas_, fs::perms::owner_all, fs::perm_options::add);
  }

  void touch(const std::string& name) { std::ofstream(canvas_ / name) << "<p></p>"; }
  void touch_all(const Names& names) {
    for (const auto& n : names) touch(n);
  }
  Names list(const core::Project& project) const { return names_in(canvas_.string(), project); }

  zarn::testing::TempDir dir_;
  // This binds to the path owned by `dir_`, so `dir_` must stay declared above it to be
  // constructed first.
  const fs::path& root_ = dir_.path();
  fs::path canvas_;
};

TEST_F(CanvasTest, MissingOrNonDirectoryCanvasListsNothing) {
  EXPECT_EQ(names_in((root_ / "absent").string(), project_of(core::ProjectKind::kUi)), Names{});
  std::ofstream(root_ / "plain") << "x";
  EXPECT_EQ(names_in((root_ / "plain").string(), project_of(core::ProjectKind::kDeck)), Names{});
  // The empty path is treated like a missing directory, not as an error.
  EXPECT_EQ(names_in("", project_of(core::ProjectKind::kUi)), Names{});
  // A NUL byte must not cut the path short at a directory that does exist.
  touch("a.html");
  // The length is given because a literal with an embedded NUL would otherwise stop at it; the
  // full path names nothing, so it must not fall back to `canvas_`, which holds a file.
  const std::string cut = canvas_.string() + std::string("\0/more", 6);
  EXPECT_EQ(names_in(cut, project_of(core::ProjectKind::kUi)), Names{});
  EXPECT_EQ(names_in(cut + "/canvas", project_of(core::ProjectKind::kDeck)), Names{});
}

TEST_F(CanvasTest, KeepsTopLevelRegularHtmlFilesOnly) {
  touch_all({"index.html", "a.html", "B.html", "c.HTML", "notes.txt", "x.htm", "Index.html",
             ".hidden.html", ".html", "index.html.bak"});
  // A directory, a symlink to a file, a dangling symlink and a FIFO all end in ".html", and none
  // of them is listed.
  fs::create_directory(canvas_ / "d.html");
  std::ofstream(canvas_ / "d.html" / "inner.html") << "x";
  fs::create_symlink(canvas_ / "a.html", canvas_ / "e.html");
  fs::create_symlink(root_ / "nowhere.html", canvas_ / "dangling.html");
  ASSERT_EQ(::mkfifo((canvas_ / "f.html").c_str(), 0600), 0);
  // Not valid UTF-8: skipped although it ends in ".html".
  touch("\xff.html");

  // Byte order puts ".hidden" before ".html" because 'i' sorts before 't', and the uppercase names
  // before the lowercase ones. "index.html" is dropped while "Index.html" is kept, and so are
  // "c.HTML", "x.htm" and "index.html.bak". None of these names has a numeric prefix, so every
  // kind gets the same order.
  const Names expected = {".hidden.html", ".html", "B.html", "Index.html", "a.html"};
  EXPECT_EQ(list(project_of(core::ProjectKind::kUi)), expected);
  for (auto kind : kOrderedKinds) EXPECT_EQ(list(project_of(kind)), expected);
}

TEST_F(CanvasTest, CanvasReachedThroughSymlinkIsListed) {
  touch_all({"b.html", "a.html"});
  // Only the canvas itself may be reached through a symlink; symlinked files inside it are still
  // skipped.
  fs::create_directory_symlink(canvas_, root_ / "link");
  EXPECT_EQ(names_in((root_ / "link").string(), project_of(core::ProjectKind::kUi)),
            (Names{"a.html", "b.html"}));
}

TEST_F(CanvasTest, UnreadableCanvasListsNothing) {
  // Removing the permissions does not stop root from reading the directory, so the test would
  // prove nothing.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every directory";
  touch("a.html");
  fs::permissions(canvas_, fs::perms::none);
  EXPECT_EQ(list(project_of(core::ProjectKind::kUi)), Names{});
}

TEST_F(CanvasTest, ScanYieldsEachQualifyingNameOnce) {
  touch_all({"a.html", "b.html", "c.txt"});
  CanvasFiles scan(canvas_.string());
  Names seen;
  while (auto name = scan.next()) seen.push_back(*name);
  // The scan promises no order, so the names are sorted before they are compared.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (Names{"a.html", "b.html"}));
  // A finished scan keeps returning `std::nullopt` and records no error.
  EXPECT_EQ(scan.next(), std::nullopt);
  EXPECT_FALSE(scan.error().has_value());
}

// Without a free descriptor the canvas cannot be opened. That says nothing about what it holds,
// so it is an error, down both the scan and the listing, and not an empty canvas.
TEST_F(CanvasTest, RunningOutOfDescriptorsIsAnErrorNotAnEmptyCanvas) {
  touch("a.html");
  const std::string message =
      "cannot list canvas directory " + canvas_.string() + ": Too many open files (os error 24)";
  std::optional<CanvasError> scanned;
  std::expected<Names, CanvasError> listed;
  {
    zarn::testing::DescriptorsExhausted exhausted;
    CanvasFiles scan(canvas_.string());
    // If the scan yields a name, `scanned` stays empty and the assertion below fails.
    if (!scan.next()) scanned = scan.error();
    listed = list_canvas_files(canvas_.string(), project_of(core::ProjectKind::kDeck));
  }
  ASSERT_TRUE(scanned.has_value());
  EXPECT_EQ(scanned->message(), message);
  ASSERT_FALSE(listed.has_value());
  EXPECT_EQ(listed.error().message(), message);
  // The OS error is also kept as the single cause behind the listing error.
  EXPECT_EQ(listed.error().causes(), Names{"Too many open files (os error 24)"});

  // Once the scope has released the descriptors, the same canvas lists normally again.
  EXPECT_EQ(list(project_of(core::ProjectKind::kUi)), Names{"a.html"});
}

const Names kDeckFiles = {"10-end.html", "2-middle.html", "01-start.html",
                          "1-also.html", "cover.html",    "appendix.html"};

struct OrderCase {
  const char* name;
  Names files;
  std::optional<Names> order;  // deck.order; nullopt: no deck at all
  Names ordered;               // every kind but ui
  Names ui;                    // byte order
};

TEST_F(CanvasTest, OrdersByKindAndDeck) {
  // Sorted by bytes, "01-start" comes before "1-also" and "10-end" before "2-middle".
  const Names byte_order = {"01-start.html", "1-also.html",   "10-end.html",
                            "2-middle.html", "appendix.html", "cover.html"};
  // Names that start with a number followed by '-' come first in numeric order, and ties fall back
  // to byte order: 01 and 1 tie, then 2 and then 10. The names without a number follow in byte
  // order.
  const Names slide_order = {"01-start.html", "1-also.html",   "2-middle.html",
                             "10-end.html",   "appendix.html", "cover.html"};
  // In the explicit case, "cover" and then "10-end" come first, the missing name and the repeated
  // "cover" are ignored, and the rest follow the slide order. In the last case only "5-a" and
  // "18446744073709551615-x", which fits in an unsigned 64-bit value, count as numbered. "-4-x",
  // "2.html" (no '-'), "3a-x" and the twenty-digit name sort as plain names.
  const OrderCase cases[] = {
      {"no deck", kDeckFiles, std::nullopt, slide_order, byte_order},
      {"empty order", kDeckFiles, Names{}, slide_order, byte_order},
      {"explicit order, missing and repeated entries",
       kDeckFiles,
       Names{"cover.html", "missing.html", "10-end.html", "cover.html"},
       {"cover.html", "10-end.html", "01-start.html", "1-also.html", "2-middle.html",
        "appendix.html"},
       byte_order},
      {"order names files that are not listed",
       {"1-a.html", "b.html", "index.html", "n.txt"},
       Names{"index.html", "d.html", "n.txt", "sub/b.html", "B.html", "b.html"},
       {"b.html", "1-a.html"},
       {"1-a.html", "b.html"}},
      {"numbers beyond 64 bits sort with the un-numbered names",
       {"99999999999999999999-x.html", "18446744073709551615-x.html", "5-a.html", "a.html",
        "2.html", "3a-x.html", "-4-x.html"},
       std::nullopt,
       {"5-a.html", "18446744073709551615-x.html", "-4-x.html", "2.html", "3a-x.html",
        "99999999999999999999-x.html", "a.html"},
       {"-4-x.html", "18446744073709551615-x.html", "2.html", "3a-x.html", "5-a.html",
        "99999999999999999999-x.html", "a.html"}},
  };
  // Only regular files are removed between cases, so this directory stays for every case and must
  // never be listed, even when the order names it.
  fs::create_directory(canvas_ / "d.html");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& entry : fs::directory_iterator(canvas_)) {
      if (entry.is_regular_file()) fs::remove(entry.path());
    }
    touch_all(c.files);
    EXPECT_EQ(list(project_of(core::ProjectKind::kUi, c.order)), c.ui);
    for (auto kind : kOrderedKinds) {
      SCOPED_TRACE(std::string(core::variant_name(kind)));
      EXPECT_EQ(list(project_of(kind, c.order)), c.ordered);
    }
  }
}

}  // namespace
}  // namespace zarn::db
