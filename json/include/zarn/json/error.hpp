#pragma once
// The JSON reader's error: a message, the position where reading stopped (line 0: none) and,
// for readers that track it, the location of the fault inside the document.

#include <cstdint>
#include <string>

namespace zarn::json {

struct Error {
  std::string message;
  // Lines count from 1; 0 means the error has no position (it came from reading a parsed
  // value, not text) and prints the message alone.
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  // Where the fault lies, e.g. "params.items[1]"; empty when unknown or at the top level.
  std::string path;

  // "[{path}: ]{message}[ at line {line} column {column}]".
  [[nodiscard]] std::string to_string() const;
};

}  // namespace zarn::json
