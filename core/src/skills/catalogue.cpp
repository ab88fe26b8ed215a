/*
 * Builds the skill catalogue from skill documents. Each source is split, its frontmatter keys are
 * read into a Skill, and the Skill is inserted by name; the first failure ends the build.
 * skill_catalogue builds from the embedded sources once and panics if that build fails.
 */
#include "zarn/core/skills/catalogue.hpp"

#include <array>
#include <optional>
#include <utility>

#include "zarn/base/check.hpp"
#include "zarn/core/skills/frontmatter.hpp"

namespace zarn::core {

namespace {

std::string missing_key(std::string_view path, std::string_view key) {
  std::string message(path);
  message.append("/SKILL.md: frontmatter has no `").append(key).append("`");
  return message;
}

std::string duplicate_name(std::string_view path, std::string_view name) {
  std::string message(path);
  message.append("/SKILL.md: duplicate skill name `").append(name).append("`");
  return message;
}

std::expected<Skill, std::string> read_skill(const SkillSource& source) {
  const SkillDocumentParts parts = split_skill_document(source.text);

  // Read in this order, so the first missing key is the one reported.
  static constexpr std::array<std::string_view, 4> kKeys = {"name", "description", "kind",
                                                            "roles-used"};
  std::array<std::string_view, kKeys.size()> values;
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    std::optional<std::string_view> value = frontmatter_value(parts.frontmatter, kKeys[i]);
    if (!value) return std::unexpected(missing_key(source.path, kKeys[i]));
    values[i] = *value;
  }
  // The provenance slot is filled after the checks below, so a missing provenance is reported only
  // once the four keys above are all present.
  Skill skill{values[0], values[1], values[2], parse_roles_used(values[3]), {}, parts.body};

  std::optional<std::string_view> provenance = frontmatter_value(parts.frontmatter, "provenance");
  if (!provenance) return std::unexpected(missing_key(source.path, "provenance"));
  skill.provenance = *provenance;
  return skill;
}

}  // namespace

const Skill* SkillCatalogue::find(std::string_view name) const {
  auto it = skills_.find(name);
  return it == skills_.end() ? nullptr : &it->second;
}

bool SkillCatalogue::insert(Skill skill) {
  const std::string_view name = skill.name;
  // The key views the same text as skill.name, so moving the Skill into the map leaves the key
  // valid. When the name is taken, the existing entry stays and the new one is dropped.
  return skills_.try_emplace(name, std::move(skill)).second;
}

std::expected<SkillCatalogue, std::string> build_skill_catalogue(
    std::span<const SkillSource> sources) {
  // An empty span of sources gives an empty catalogue.
  SkillCatalogue catalogue;
  for (const SkillSource& source : sources) {
    auto skill = read_skill(source);
    if (!skill) return std::unexpected(std::move(skill).error());
    // Taken before the move below so that the duplicate message can still name it. The first
    // source with a name keeps it, and the error names the later source's path.
    const std::string_view name = skill->name;
    if (!catalogue.insert(std::move(*skill))) {
      return std::unexpected(duplicate_name(source.path, name));
    }
  }
  return catalogue;
}

const SkillCatalogue& skill_catalogue() {
  // A function-local static: the first caller builds it, concurrent callers wait for that build.
  static const SkillCatalogue catalogue = [] {
    auto built = build_skill_catalogue(skill_sources());
    if (!built) ZARN_PANIC(built.error());
    return std::move(*built);
  }();
  return catalogue;
}

}  // namespace zarn::core
