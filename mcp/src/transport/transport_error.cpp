/*
 * Derives the text of a TransportError from whichever of its three variants it holds. Every
 * variant carries an IoError named source, which source() reaches through one generic visitor.
 */
#include "transport/transport_error.hpp"

#include <string>

namespace zarn::mcp {

const IoError& TransportError::source() const {
  return std::visit([](const auto& e) -> const IoError& { return e.source; }, v_);
}

std::string TransportError::message() const {
  if (const auto* bind = std::get_if<HttpBind>(&v_)) {
    return "failed to bind HTTP listener on " + bind->addr + ": " + bind->source.message();
  }
  if (const auto* io = std::get_if<Io>(&v_)) return "transport I/O error: " + io->source.message();
  return "HTTP server error: " + std::get<HttpServe>(v_).source.message();
}

std::vector<std::string> TransportError::causes() const { return {source().message()}; }

}  // namespace zarn::mcp
