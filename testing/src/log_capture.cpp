/*
 * Redirects the process's log output into a list of trimmed lines. The sink callback strips the
 * timestamp, level padding and line feed, then appends under the mutex, since lines may come from
 * any thread. Readers take a copy under the same lock, and the destructor installs an empty filter
 * again.
 */
#include "zarn/testing/log_capture.hpp"

#include <stdexcept>
#include <string>

#include "zarn/log/filter.hpp"
#include "zarn/log/sink.hpp"

namespace zarn::testing {

LogCapture::LogCapture(std::string_view filter) {
  auto parsed = log::Filter::parse(filter);
  // A filter that does not parse throws instead of capturing nothing.
  if (!parsed) throw std::invalid_argument("bad log filter: " + std::string(filter));
  log::install(std::move(*parsed), false, [this](std::string_view line) {
    // "2026-01-01T00:00:00.000000Z  WARN message": the timestamp, then the level padded to five.
    std::string_view rest = line.substr(line.find(' ') + 1);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    // Only one trailing line feed is removed.
    if (!rest.empty() && rest.back() == '\n') rest.remove_suffix(1);
    std::lock_guard lock(mutex_);
    lines_.emplace_back(rest);
  });
}

LogCapture::~LogCapture() { log::install(log::Filter(), false); }

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::vector<std::string> LogCapture::lines_starting(std::string_view prefix) const {
  std::vector<std::string> out;
  // lines() returns a copy, so moving out of it is fine and the lock is not held while filtering.
  for (auto& line : lines()) {
    if (line.starts_with(prefix)) out.push_back(std::move(line));
  }
  return out;
}

bool LogCapture::any_line_has(std::initializer_list<std::string_view> parts) const {
  for (const std::string& line : lines()) {
    bool all = true;
    // With no parts, any line matches; with no lines, the result is false.
    for (std::string_view part : parts) all = all && line.find(part) != std::string::npos;
    if (all) return true;
  }
  return false;
}

}  // namespace zarn::testing
