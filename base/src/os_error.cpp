#include "zarn/base/os_error.hpp"

#include <cstring>

namespace zarn::base {

namespace {

// The GNU strerror_r returns the text, which may or may not be in `buffer`; the POSIX one (on
// macOS) fills `buffer` and returns 0.
[[maybe_unused]] const char* strerror_text(const char* text, const char*) { return text; }
[[maybe_unused]] const char* strerror_text(int status, const char* buffer) {
  return status == 0 ? buffer : nullptr;
}

}  // namespace

std::string os_error_description(int err) {
  char buffer[256] = {};
  const char* text = strerror_text(::strerror_r(err, buffer, sizeof buffer), buffer);
  return text != nullptr ? std::string(text) : std::string("Unknown error");
}

std::string os_error_text(int err) {
  return os_error_description(err) + " (os error " + std::to_string(err) + ")";
}

}  // namespace zarn::base
