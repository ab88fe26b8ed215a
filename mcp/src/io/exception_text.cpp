/*
 * Turns a stored exception back into text by rethrowing it and catching it by type.
 */
#include "io/exception_text.hpp"

namespace zarn::mcp {

std::string exception_text(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace zarn::mcp
