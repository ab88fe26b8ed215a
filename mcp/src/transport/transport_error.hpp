#pragma once
// The error with which a transport of `serve` ends when it cannot go on, with the I/O error it
// carries as its single cause. Plain value; safe to move between threads.

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "io/io_error.hpp"

namespace zarn::mcp {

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
