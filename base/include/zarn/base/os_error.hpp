#pragma once
// The system's description of an errno value, as error texts show it. Thread-safe.

#include <string>

namespace zarn::base {

// "Too many open files" for EMFILE; "Unknown error" when the system has no text.
[[nodiscard]] std::string os_error_description(int err);

// "{description} (os error {err})": "Too many open files (os error 24)".
[[nodiscard]] std::string os_error_text(int err);

}  // namespace zarn::base
