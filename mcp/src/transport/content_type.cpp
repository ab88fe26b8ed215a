#include "transport/content_type.hpp"

#include <cstddef>

#include <boost/beast/core/string.hpp>

namespace zarn::mcp {

namespace {

bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_visible_ascii(std::string_view text) {
  for (char c : text) {
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  }
  return true;
}

// Reads a run of token characters from the front of `text`; empty when there is none.
std::string_view take_token(std::string_view& text) {
  std::size_t n = 0;
  while (n < text.size() && is_token_char(text[n])) ++n;
  std::string_view token = text.substr(0, n);
  text.remove_prefix(n);
  return token;
}

void skip_whitespace(std::string_view& text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
}

// A quoted string at the front of `text`, backslash pairs included; false when it is unclosed.
bool skip_quoted_string(std::string_view& text) {
  text.remove_prefix(1);  // the opening quote
  while (!text.empty()) {
    char c = text.front();
    text.remove_prefix(1);
    if (c == '"') return true;
    if (c == '\\') {
      if (text.empty()) return false;
      text.remove_prefix(1);
    }
  }
  return false;
}

// `*( OWS ";" OWS [ name "=" ( token / quoted-string ) ] )` up to the end of `text`.
bool parse_parameters(std::string_view text) {
  for (;;) {
    skip_whitespace(text);
    if (text.empty()) return true;
    if (text.front() != ';') return false;
    text.remove_prefix(1);
    skip_whitespace(text);
    if (text.empty() || text.front() == ';') continue;
    if (take_token(text).empty()) return false;
    if (text.empty() || text.front() != '=') return false;
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '"') {
      if (!skip_quoted_string(text)) return false;
    } else if (take_token(text).empty()) {
      return false;
    }
  }
}

}  // namespace

bool is_json_content_type(std::string_view value) {
  if (!is_visible_ascii(value)) return false;
  std::string_view rest = value;
  skip_whitespace(rest);
  std::string_view type = take_token(rest);
  if (type.empty() || rest.empty() || rest.front() != '/') return false;
  rest.remove_prefix(1);
  std::string_view subtype = take_token(rest);
  if (subtype.empty() || !parse_parameters(rest)) return false;
  if (!boost::beast::iequals(type, "application")) return false;
  if (boost::beast::iequals(subtype, "json")) return true;
  // A structured-syntax suffix is what follows the last "+".
  std::size_t plus = subtype.rfind('+');
  return plus != std::string_view::npos && boost::beast::iequals(subtype.substr(plus + 1), "json");
}

}  // namespace zarn::mcp
