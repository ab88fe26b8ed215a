#pragma once
// A fresh directory under the system's temporary directory, removed with its contents when the
// object goes. For tests; one object belongs to one thread.

#include <filesystem>

namespace zarn::testing {

class TempDir {
 public:
  // Throws std::runtime_error when no directory can be made.
  TempDir() : TempDir(std::filesystem::temp_directory_path()) {}
  // In `parent`, e.g. "/tmp" where a socket path inside must stay short.
  explicit TempDir(const std::filesystem::path& parent);
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace zarn::testing
