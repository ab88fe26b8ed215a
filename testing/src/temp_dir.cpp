/*
 * TempDir creates a uniquely named directory under a parent and deletes it recursively on
 * destruction.
 */
#include "zarn/testing/temp_dir.hpp"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>

namespace zarn::testing {

TempDir::TempDir(const std::filesystem::path& parent) {
  // mkdtemp overwrites the XXXXXX suffix in place, so the pattern buffer becomes the new path.
  std::string pattern = (parent / "zarn-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed: " + std::string(std::strerror(errno)));
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Errors are swallowed so the destructor never throws.
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace zarn::testing
