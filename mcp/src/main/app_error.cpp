/*
 * Merges nested errors into one AppError and renders it as the report text. The message comes
 * first, then each cause, right-aligned and numbered when there are several, with continuation
 * lines indented under the text.
 */
#include "main/app_error.hpp"

#include <charconv>
#include <cstddef>
#include <string_view>
#include <utility>

namespace zarn::mcp {

namespace {

// Appends `text`, indenting each line after its first by `indent` spaces.
void append_indented(std::string& out, std::string_view text, std::size_t indent) {
  std::size_t start = 0;
  while (true) {
    // On the last line find gives npos, so substr takes the rest of the text and the loop returns.
    std::size_t end = text.find('\n', start);
    out += text.substr(start, end - start);
    if (end == std::string_view::npos) return;
    out += '\n';
    out.append(indent, ' ');
    start = end + 1;
  }
}

}  // namespace

AppError AppError::with_context(std::string context, AppError inner) {
  AppError outer{std::move(context), {}};
  outer.causes.reserve(inner.causes.size() + 1);
  // The inner message becomes the nearest cause, ahead of its own causes.
  outer.causes.push_back(std::move(inner.message));
  for (std::string& cause : inner.causes) outer.causes.push_back(std::move(cause));
  return outer;
}

std::string format_report(const AppError& error) {
  std::string out = "Error: ";
  out += error.message;
  if (!error.causes.empty()) {
    out += "\n\nCaused by:";
    bool numbered = error.causes.size() > 1;
    for (std::size_t i = 0; i < error.causes.size(); ++i) {
      out += '\n';
      if (numbered) {
        char digits[24];
        auto [end, ec] = std::to_chars(digits, digits + sizeof digits, i);
        auto width = static_cast<std::size_t>(end - digits);
        // The index is right-aligned in five columns: cause 3 gives "    3: ", seven characters,
        // matching the indent of 7 below.
        if (width < 5) out.append(5 - width, ' ');
        out.append(digits, end);
        out += ": ";
        append_indented(out, error.causes[i], 7);
      } else {
        out += "    ";
        append_indented(out, error.causes[i], 4);
      }
    }
  }
  out += '\n';
  return out;
}

}  // namespace zarn::mcp
