/*
 * Records whether a file can be read, its byte count and a std::hash of its contents, so a test
 * can compare a file's state before and after. PrintTo lets GoogleTest show a mismatch.
 */
#include "zarn/testing/file_state.hpp"

#include <fstream>
#include <functional>
#include <iterator>
#include <string>

namespace zarn::testing {

FileState state_of(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  // An unreadable file yields the default state (false, 0, 0), equal to that of a missing file.
  if (!in) return {};
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // std::hash results need only agree within one run of the program, so digests are compared only
  // within a single run.
  return {true, bytes.size(), std::hash<std::string>{}(bytes)};
}

void PrintTo(const FileState& state, std::ostream* os) {
  if (!state.exists) {
    *os << "no file";
    return;
  }
  *os << state.size << " bytes, digest " << state.digest;
}

}  // namespace zarn::testing
