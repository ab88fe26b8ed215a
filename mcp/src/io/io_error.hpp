#pragma once
// An I/O failure: an operating-system error number with the system's description, or an error
// the program made itself. Plain value; safe to move between threads.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/system/error_code.hpp>

namespace zarn::mcp {

class IoError {
 public:
  // "{the system's description} (os error {err})".
  [[nodiscard]] static IoError from_errno(int err);
  // Errors of the system and generic categories are operating-system error numbers; any other
  // error keeps its own message.
  [[nodiscard]] static IoError from_error_code(const boost::system::error_code& ec);
  // An error made by the program, shown as `message` alone.
  [[nodiscard]] static IoError custom(std::string message);

  [[nodiscard]] std::string message() const;
  // None: the error is where the chain ends.
  [[nodiscard]] std::vector<std::string> causes() const { return {}; }
  // The error number, when the operating system reported the error.
  [[nodiscard]] std::optional<int> os_error() const { return os_error_; }

 private:
  IoError(std::optional<int> os_error, std::string text)
      : os_error_(os_error), text_(std::move(text)) {}

  std::optional<int> os_error_;
  std::string text_;  // the system's description, or the program's message
};

}  // namespace zarn::mcp
