#pragma once
// The canvas listing: the top-level HTML files of a project's canvas directory, in the order the
// project shows them (name order for `ui`, deck order for every other kind). Reads the
// directory only. A canvas that is missing, not a directory or may not be read lists nothing;
// running out of descriptors or memory, or an I/O error, is an error, since an agent told the
// canvas is empty may write over slides it believes missing.

#include <dirent.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zarn/core/project/project.hpp"
#include "zarn/db/db_error.hpp"

namespace zarn::db {

class CanvasError : public ErrorTexts {
 public:
  // "cannot list canvas directory {path}: Too many open files (os error 24)", caused by the
  // operating system's error.
  [[nodiscard]] static CanvasError from_os_error(std::string_view canvas_dir, int os_error);

 private:
  using ErrorTexts::ErrorTexts;
};

// The number a slide name starts with: a run of ASCII digits followed by "-" ("03-pricing.html"
// has 3). None when there is no such run or its value does not fit 64 bits.
[[nodiscard]] std::optional<std::uint64_t> slide_number(std::string_view name);

// Slide order: numbered names first, by number, then by bytes; then un-numbered names by bytes.
[[nodiscard]] bool slide_order_less(std::string_view a, std::string_view b);

// One scan of a canvas directory, yielding the names of qualifying entries (regular files with
// valid UTF-8 names ending in ".html", except "index.html") in the platform's directory order.
// A directory that cannot be opened (or a path holding a NUL byte) yields nothing; a read
// failure ends the scan early. Opening or reading failing for want of descriptors (EMFILE,
// ENFILE) or memory (ENOMEM), or with an I/O error (EIO), ends it too and sets error().
class CanvasFiles {
 public:
  explicit CanvasFiles(const std::string& canvas_dir);

  CanvasFiles(const CanvasFiles&) = delete;
  CanvasFiles& operator=(const CanvasFiles&) = delete;
  CanvasFiles(CanvasFiles&&) noexcept = default;
  CanvasFiles& operator=(CanvasFiles&&) noexcept = default;

  // The next qualifying name, or nullopt at the end (and after every later call).
  [[nodiscard]] std::optional<std::string> next();
  // Why the scan ended before the end of the directory, when that is an error.
  [[nodiscard]] const std::optional<CanvasError>& error() const { return error_; }

 private:
  struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
  };

  // Ends the scan, noting `err` when it is one of the failures that are errors.
  void stop(int err);

  std::string path_;
  std::unique_ptr<DIR, DirCloser> dir_;
  std::optional<CanvasError> error_;
};

// The canvas file names for the project's kind and deck settings, each name once. A missing,
// unreadable or non-directory canvas path gives an empty list; the failures of CanvasFiles
// are errors. `canvas_dir` may be relative (to the working directory).
[[nodiscard]] std::expected<std::vector<std::string>, CanvasError> list_canvas_files(
    const std::string& canvas_dir, const core::Project& project);

}  // namespace zarn::db
