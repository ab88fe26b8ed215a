#pragma once
// The skill documents compiled into the program, generated at build time from
// core/skills/web-design/<name>/SKILL.md. The texts are part of the program image and live as
// long as the program.

#include <span>
#include <string_view>

namespace zarn::core {

struct SkillSource {
  // "web-design/<name>": the document's directory, used in build messages.
  std::string_view path;
  // The whole document, byte for byte.
  std::string_view text;
};

// Every embedded document, in ascending byte order of the paths.
[[nodiscard]] std::span<const SkillSource> skill_sources();

}  // namespace zarn::core
