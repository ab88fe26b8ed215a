#pragma once
// What a file holds, told by its size and a digest of its bytes: enough for a test to see that a
// file was left exactly as it was.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <ostream>

namespace zarn::testing {

struct FileState {
  bool exists = false;
  std::uintmax_t size = 0;
  std::size_t digest = 0;

  bool operator==(const FileState&) const = default;
};

// The state of `file` now; a file that cannot be read counts as absent.
[[nodiscard]] FileState state_of(const std::filesystem::path& file);

// How GoogleTest prints a state: "no file", or the size and the digest.
void PrintTo(const FileState& state, std::ostream* os);

}  // namespace zarn::testing
