/*
 * Formats an Error as "path: message at line L column C", leaving out the path when it is empty
 * and the position when line is 0.
 */
#include "zarn/json/error.hpp"

namespace zarn::json {

std::string Error::to_string() const {
  std::string out;
  if (!path.empty()) {
    out += path;
    out += ": ";
  }
  out += message;
  if (line != 0) {
    out += " at line ";
    out += std::to_string(line);
    out += " column ";
    out += std::to_string(column);
  }
  return out;
}

}  // namespace zarn::json
