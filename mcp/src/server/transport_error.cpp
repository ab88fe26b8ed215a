/*
 * Builds the texts of transport failures. An IoError holds either an operating-system error number
 * with its strerror text, or a message the program made itself. TransportError puts its variant's
 * context in front of that message and gives the same message as its only cause.
 */
#include "server/transport_error.hpp"

#include <cstring>
#include <string>
#include <utility>

namespace zarn::mcp {

namespace {

std::string errno_text(int err) {
  char buffer[256];
  // The GNU strerror_r returns a pointer that may or may not point into `buffer`.
  const char* text = ::strerror_r(err, buffer, sizeof buffer);
  return text != nullptr ? std::string(text) : std::string("Unknown error");
}

}  // namespace

IoError IoError::from_errno(int err) { return IoError(err, errno_text(err)); }

IoError IoError::from_error_code(const boost::system::error_code& ec) {
  // Codes of these two categories carry errno values, so they get the strerror text and the number
  // appended; for example, value 2 ends with " (os error 2)".
  if (ec.category() == boost::system::system_category() ||
      ec.category() == boost::system::generic_category()) {
    return from_errno(ec.value());
  }
  // Any other category keeps its own message and reports no os_error.
  return IoError(std::nullopt, ec.message());
}

IoError IoError::custom(std::string message) { return IoError(std::nullopt, std::move(message)); }

std::string IoError::message() const {
  // Custom and non-system errors show their text alone, with no number after it.
  if (!os_error_) return text_;
  return text_ + " (os error " + std::to_string(*os_error_) + ")";
}

const IoError& TransportError::source() const {
  return std::visit([](const auto& e) -> const IoError& { return e.source; }, v_);
}

std::string TransportError::message() const {
  if (const auto* bind = std::get_if<HttpBind>(&v_)) {
    return "failed to bind HTTP listener on " + bind->addr + ": " + bind->source.message();
  }
  if (const auto* io = std::get_if<Io>(&v_)) return "transport I/O error: " + io->source.message();
  // The variant is neither HttpBind nor Io here, so it holds HttpServe and std::get cannot throw.
  return "HTTP server error: " + std::get<HttpServe>(v_).source.message();
}

std::vector<std::string> TransportError::causes() const { return {source().message()}; }

}  // namespace zarn::mcp
