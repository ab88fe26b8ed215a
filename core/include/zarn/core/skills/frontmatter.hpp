#pragma once
// Reading a skill document: splitting it into its frontmatter block and markdown body, reading
// one `key: value` line of the frontmatter, and parsing the role list. Pure functions over views;
// every result views the text it was given.

#include <optional>
#include <string_view>
#include <vector>

namespace zarn::core {

struct SkillDocumentParts {
  std::string_view frontmatter;
  std::string_view body;
};

// The text must open with the line "---" (ended by "\n" or "\r\n"); the frontmatter runs from
// there to the first "\n---", and the body follows those four characters with every leading
// "\r" and "\n" removed. Without the opening line or the closing "\n---" the frontmatter is
// empty and the whole text is the body.
[[nodiscard]] SkillDocumentParts split_skill_document(std::string_view text);

// The value of the first line whose key (text before the line's first ":", trimmed of Unicode
// white space) equals `key` byte for byte. The value is trimmed, and one pair of matching
// quotes ('...' or "...") around it is removed. A matching line with an empty value gives "";
// no matching line gives nullopt.
[[nodiscard]] std::optional<std::string_view> frontmatter_value(std::string_view frontmatter,
                                                                std::string_view key);

// "[ACTION, TEXT]" -> {"ACTION", "TEXT"}: trimmed, every leading "[" and trailing "]" removed,
// split at ",", pieces trimmed, empty pieces dropped.
[[nodiscard]] std::vector<std::string_view> parse_roles_used(std::string_view value);

// `text` without Unicode White_Space code points (UTF-8) at either end.
[[nodiscard]] std::string_view trim_white_space(std::string_view text);

}  // namespace zarn::core
