#pragma once
// Captures the log lines of the whole process while it lives, in place of standard error:
// each line as "LEVEL message fields", without timestamp and line feed
// ("WARN rejecting non-2.0 JSON-RPC request actual=1.0"). Lines may come from any thread.

#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace zarn::testing {

class LogCapture {
 public:
  // Installs `filter` (directives, e.g. "trace" or "warn,sqlite::pool=debug") without colour.
  explicit LogCapture(std::string_view filter = "trace");
  // Puts back a facility that lets nothing through.
  ~LogCapture();

  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  [[nodiscard]] std::vector<std::string> lines() const;
  // The lines that start with `prefix` ("WARN ", "INFO "), in order.
  [[nodiscard]] std::vector<std::string> lines_starting(std::string_view prefix) const;
  // Whether some line holds every one of `parts`.
  [[nodiscard]] bool any_line_has(std::initializer_list<std::string_view> parts) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;  // guarded by mutex_
};

}  // namespace zarn::testing
