/*
 * Splits a skill document at its frontmatter fences, looks up `key: value` lines and parses role
 * lists, all by narrowing string views without copying text. trim_white_space, built on the table
 * of white-space forms, serves the key, value and role parsing alike.
 */
#include "zarn/core/skills/frontmatter.hpp"

#include <array>
#include <cstddef>

namespace zarn::core {

namespace {

// The UTF-8 forms of the Unicode White_Space code points.
constexpr std::array<std::string_view, 25> kWhiteSpace = {
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80",
};

// The byte length of the white-space code point that `text` starts (ends) with, or 0.
// Every form begins with an ASCII or lead byte, so a suffix match is always a whole code point.
std::size_t leading_white_space(std::string_view text) {
  // Tries each form in table order and returns the length of the first match; trim_white_space
  // calls it repeatedly until it returns 0.
  for (std::string_view form : kWhiteSpace) {
    if (text.starts_with(form)) return form.size();
  }
  return 0;
}

std::size_t trailing_white_space(std::string_view text) {
  for (std::string_view form : kWhiteSpace) {
    if (text.ends_with(form)) return form.size();
  }
  return 0;
}

std::string_view strip_matching_quotes(std::string_view value) {
  // A lone quote character is kept, and only the outermost pair is removed: `'"a"'` becomes `"a"`.
  if (value.size() >= 2 && value.front() == value.back() &&
      (value.front() == '"' || value.front() == '\'')) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  while (std::size_t n = leading_white_space(text)) text.remove_prefix(n);
  while (std::size_t n = trailing_white_space(text)) text.remove_suffix(n);
  return text;
}

SkillDocumentParts split_skill_document(std::string_view text) {
  std::string_view rest;
  if (text.starts_with("---\n")) {
    rest = text.substr(4);
  } else if (text.starts_with("---\r\n")) {
    rest = text.substr(5);
  } else {
    return {{}, text};
  }
  constexpr std::string_view kClosing = "\n---";
  // The first "\n---" closes the frontmatter, even if more characters follow the dashes on that
  // line. For "---\nname: a\n---\n\nBody" the frontmatter is "name: a" and the body is "Body".
  const std::size_t close = rest.find(kClosing);
  if (close == std::string_view::npos) return {{}, text};

  std::string_view body = rest.substr(close + kClosing.size());
  const std::size_t start = body.find_first_not_of("\r\n");
  body.remove_prefix(start == std::string_view::npos ? body.size() : start);
  return {rest.substr(0, close), body};
}

std::optional<std::string_view> frontmatter_value(std::string_view frontmatter,
                                                  std::string_view key) {
  while (!frontmatter.empty()) {
    std::string_view line = frontmatter;
    const std::size_t end = frontmatter.find('\n');
    if (end == std::string_view::npos) {
      frontmatter = {};
    } else {
      line = frontmatter.substr(0, end);
      frontmatter.remove_prefix(end + 1);
      // With CRLF endings, the last frontmatter line still keeps its "\r" here, because it ends at
      // the closing fence rather than at a "\n"; the value's trim removes it.
      if (line.ends_with('\r')) line.remove_suffix(1);
    }

    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    if (trim_white_space(line.substr(0, colon)) != key) continue;
    // The first line with the key wins, even when its value is empty.
    return strip_matching_quotes(trim_white_space(line.substr(colon + 1)));
  }
  return std::nullopt;
}

std::vector<std::string_view> parse_roles_used(std::string_view value) {
  value = trim_white_space(value);
  while (value.starts_with('[')) value.remove_prefix(1);
  while (value.ends_with(']')) value.remove_suffix(1);

  // A value with no commas gives one role, or none if it is blank; "[a, , b]" gives {"a", "b"}.
  std::vector<std::string_view> roles;
  while (true) {
    const std::size_t comma = value.find(',');
    std::string_view role = trim_white_space(value.substr(0, comma));
    if (!role.empty()) roles.push_back(role);
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return roles;
}

}  // namespace zarn::core
