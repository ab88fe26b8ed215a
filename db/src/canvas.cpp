#include "zarn/db/canvas.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <string>
#include <unordered_set>
#include <utility>

#include "canvas_files.hpp"
#include "zarn/base/debug_quote.hpp"
#include "zarn/base/os_error.hpp"
#include "zarn/base/utf8.hpp"
#include "zarn/core/project/slide_order.hpp"

namespace zarn::db {

namespace {

constexpr std::string_view kHtmlSuffix = ".html";
constexpr std::string_view kIndexName = "index.html";

// Failures that say nothing about what the directory holds: reporting "no files" for them would
// be a lie.
bool is_failure(int err) { return err == EMFILE || err == ENFILE || err == ENOMEM || err == EIO; }

bool qualifies_by_name(std::string_view name) {
  return name.ends_with(kHtmlSuffix) && name != kIndexName && base::is_valid_utf8(name);
}

// Whether the entry is a regular file, judged without following a symbolic link. The listing's
// own type is used when it has one; otherwise the entry is looked up relative to the open
// directory, so a rename of the directory path mid-scan cannot redirect the lookup.
bool is_regular_file(DIR* dir, const dirent& entry) {
#ifdef _DIRENT_HAVE_D_TYPE
  if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_REG;
#endif
  struct stat st{};
  if (::fstatat(::dirfd(dir), entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return S_ISREG(st.st_mode);
}

}  // namespace

CanvasError CanvasError::from_os_error(std::string_view canvas_dir, int os_error) {
  const std::string path = base::to_lossy_utf8(canvas_dir);
  std::string cause = base::os_error_text(os_error);
  return CanvasError("cannot list canvas directory " + path + ": " + cause, {cause},
                     "CanvasError { path: " + base::debug_quoted(path) +
                         ", os_error: " + std::to_string(os_error) + " }");
}

CanvasFiles::CanvasFiles(const std::string& canvas_dir) : path_(canvas_dir) {
  // No file name holds a NUL byte. Passed on, such a path would end at the NUL and could name
  // another, existing directory; it names none, so it lists nothing.
  if (canvas_dir.find('\0') != std::string::npos) return;
  dir_.reset(::opendir(canvas_dir.c_str()));
  if (!dir_) stop(errno);
}

void CanvasFiles::stop(int err) {
  dir_.reset();
  if (is_failure(err)) error_ = CanvasError::from_os_error(path_, err);
}

std::optional<std::string> CanvasFiles::next() {
  while (dir_) {
    errno = 0;
    const dirent* entry = ::readdir(dir_.get());
    if (entry == nullptr) {
      // The end (errno 0), or a failure part-way: the scan stops with what it has.
      stop(errno);
      return std::nullopt;
    }
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    if (!qualifies_by_name(name)) continue;
    if (!is_regular_file(dir_.get(), *entry)) continue;
    return std::string(name);
  }
  return std::nullopt;
}

std::expected<std::vector<std::string>, CanvasError> list_canvas_files(
    const std::string& canvas_dir, const core::Project& project) {
  std::vector<std::string> names;
  CanvasFiles scan(canvas_dir);
  while (auto name = scan.next()) names.push_back(std::move(*name));
  if (scan.error()) return std::unexpected(*scan.error());
  std::sort(names.begin(), names.end());

  if (project.kind == core::ProjectKind::kUi) return names;

  std::vector<std::string> slides = core::slide_order(names);
  if (!project.deck || !project.deck->order || project.deck->order->empty()) return slides;

  const std::unordered_set<std::string_view> scanned(names.begin(), names.end());
  std::unordered_set<std::string_view> placed;
  placed.reserve(names.size());
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const std::string& wanted : *project.deck->order) {
    // `wanted` outlives `placed`: both live until the end of this call.
    if (scanned.contains(wanted) && placed.insert(wanted).second) out.push_back(wanted);
  }
  for (std::string& name : slides) {
    if (!placed.contains(name)) out.push_back(std::move(name));
  }
  return out;
}

}  // namespace zarn::db
