#include "async/io_error.hpp"

#include <cstring>
#include <string>

namespace zarn::mcp {

namespace {

// The GNU strerror_r returns the text, which may or may not be in `buffer`; the POSIX one (on
// macOS) fills `buffer` and returns 0.
[[maybe_unused]] const char* strerror_text(const char* text, const char*) { return text; }
[[maybe_unused]] const char* strerror_text(int status, const char* buffer) {
  return status == 0 ? buffer : nullptr;
}

std::string errno_text(int err) {
  char buffer[256] = {};
  const char* text = strerror_text(::strerror_r(err, buffer, sizeof buffer), buffer);
  return text != nullptr ? std::string(text) : std::string("Unknown error");
}

}  // namespace

IoError IoError::from_errno(int err) { return IoError(err, errno_text(err)); }

IoError IoError::from_error_code(const boost::system::error_code& ec) {
  if (ec.category() == boost::system::system_category() ||
      ec.category() == boost::system::generic_category()) {
    return from_errno(ec.value());
  }
  return IoError(std::nullopt, ec.message());
}

IoError IoError::custom(std::string message) { return IoError(std::nullopt, std::move(message)); }

std::string IoError::message() const {
  if (!os_error_) return text_;
  return text_ + " (os error " + std::to_string(*os_error_) + ")";
}

}  // namespace zarn::mcp
