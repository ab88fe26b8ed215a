#pragma once
// The canvas listing: the top-level HTML files of a project's canvas directory, in the order the
// project shows them (name order for `ui`, deck order for every other kind). Reads the
// directory only. A canvas that is missing, not a directory or may not be read lists nothing;
// running out of descriptors or memory, or an I/O error, is an error, since an agent told the
// canvas is empty may write over slides it believes missing.

#include <expected>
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

// The canvas file names for the project's kind and deck settings, each name once. A missing,
// unreadable or non-directory canvas path gives an empty list; running out of descriptors or
// memory, or an I/O error, while opening or reading it is a CanvasError. `canvas_dir` may be
// relative (to the working directory).
[[nodiscard]] std::expected<std::vector<std::string>, CanvasError> list_canvas_files(
    const std::string& canvas_dir, const core::Project& project);

}  // namespace zarn::db
