/*
 * Builds IoError values from an error number, a Boost error code or the program's own text, and
 * renders the message with any error number appended.
 */
#include "io/io_error.hpp"

#include <string>

#include "zarn/base/os_error.hpp"

namespace zarn::mcp {

IoError IoError::from_errno(int err) { return IoError(err, base::os_error_description(err)); }

IoError IoError::from_error_code(const boost::system::error_code& ec) {
  // Only these two categories hold operating-system error numbers; any other category's value is
  // kept out and only its message is used.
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
