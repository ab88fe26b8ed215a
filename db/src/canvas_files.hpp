#pragma once
// One scan of a canvas directory, the directory reading behind list_canvas_files.

#include <dirent.h>

#include <memory>
#include <optional>
#include <string>

#include "zarn/db/canvas.hpp"

namespace zarn::db {

// Yields the names of qualifying entries (regular files with valid UTF-8 names ending in
// ".html", except "index.html") in the platform's directory order. A directory that cannot be
// opened (or a path holding a NUL byte) yields nothing; a read failure ends the scan early.
// Opening or reading failing for want of descriptors (EMFILE, ENFILE) or memory (ENOMEM), or
// with an I/O error (EIO), ends it too and sets error().
class CanvasFiles {
 public:
  explicit CanvasFiles(const std::string& canvas_dir);

  CanvasFiles(const CanvasFiles&) = delete;
  CanvasFiles& operator=(const CanvasFiles&) = delete;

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

}  // namespace zarn::db
