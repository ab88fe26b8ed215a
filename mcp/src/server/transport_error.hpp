#pragma once
// The error with which a transport of `serve` ends when it cannot go on, and the I/O error it
// carries as its single cause. Plain values; safe to move between threads.

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <boost/system/error_code.hpp>

namespace zarn::mcp {

// An I/O failure: an operating-system error number, or an error the program made itself.
class IoError {
 public:
  // "{strerror text} (os error {err})".
  [[nodiscard]] static IoError from_errno(int err);
  // Errors of the system and generic categories are operating-system error numbers; any other
  // error keeps its own message.
  [[nodiscard]] static IoError from_error_code(const boost::system::error_code& ec);
  // An error made by the program, shown as `message` alone.
  [[nodiscard]] static IoError custom(std::string message);

  [[nodiscard]] std::string message() const;
  // The error number, when the operating system reported the error.
  [[nodiscard]] std::optional<int> os_error() const { return os_error_; }

 private:
  IoError(std::optional<int> os_error, std::string text)
      : os_error_(os_error), text_(std::move(text)) {}

  std::optional<int> os_error_;
  std::string text_;  // the system's description, or the program's message
};

class TransportError {
 public:
  // Setting up the HTTP listener on `addr` (the address as given, in its text form) failed.
  struct HttpBind {
    std::string addr;
    IoError source;
  };
  // Reading standard input failed, or the bound listener's address could not be read back.
  struct Io {
    IoError source;
  };
  // The HTTP serving loop ended with an error.
  struct HttpServe {
    IoError source;
  };

  TransportError(HttpBind e) : v_(std::move(e)) {}
  TransportError(Io e) : v_(std::move(e)) {}
  TransportError(HttpServe e) : v_(std::move(e)) {}

  [[nodiscard]] const std::variant<HttpBind, Io, HttpServe>& variant() const { return v_; }
  [[nodiscard]] const IoError& source() const;

  // "failed to bind HTTP listener on {addr}: {source}", "transport I/O error: {source}" or
  // "HTTP server error: {source}".
  [[nodiscard]] std::string message() const;
  // The I/O error's message, the single cause of every variant.
  [[nodiscard]] std::vector<std::string> causes() const;

 private:
  std::variant<HttpBind, Io, HttpServe> v_;
};

}  // namespace zarn::mcp
