/*
 * Parses a whole text into one Value with the recursive reader, then requires that only white
 * space follows it; parse_located also attaches the path inside the value to a fault the reader
 * reports.
 */
#include "zarn/json/reader.hpp"

#include "parser.hpp"
#include "scan.hpp"

namespace zarn::json {

namespace {

std::expected<Value, Error> parse_text(std::string_view text, bool located) {
  detail::Parser parser(text);
  const char* end = text.data() + text.size();
  Value value;
  const char* p = parser.read_value(text.data(), value);
  if (p == nullptr) {
    Error e = detail::error_at(text, parser.fault().at, parser.fault().message);
    if (located) e.path = parser.path();
    return std::unexpected(std::move(e));
  }
  p = detail::skip_blank(p, end);
  // Trailing bytes are reported at their first byte, and never with a path, even from
  // parse_located.
  if (p != end) return std::unexpected(detail::error_at(text, p, detail::kTrailingCharacters));
  return value;
}

}  // namespace

std::expected<Value, Error> parse(std::string_view text) { return parse_text(text, false); }

std::expected<Value, Error> parse_located(std::string_view text) { return parse_text(text, true); }

}  // namespace zarn::json
