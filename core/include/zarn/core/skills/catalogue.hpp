#pragma once
// The skill catalogue: the embedded skill documents read into a name-ordered map of `Skill`.
// `skill_catalogue()` builds it once per process (other callers wait for that build) and it is
// immutable afterwards, so any number of threads may read it without a lock.

#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zarn/core/skills/embedded_skills.hpp"

namespace zarn::core {

// One catalogue entry. Every member views the document text it was read from.
struct Skill {
  std::string_view name;
  std::string_view description;
  std::string_view kind;
  std::vector<std::string_view> roles_used;
  std::string_view provenance;
  std::string_view body;
};

// Skills by name, ascending in the byte order of the names; names are unique.
class SkillCatalogue {
 public:
  using Map = std::map<std::string_view, Skill, std::less<>>;

  // The skill named exactly `name` (case-sensitive, untrimmed), or nullptr.
  [[nodiscard]] const Skill* find(std::string_view name) const;

  [[nodiscard]] std::size_t size() const { return skills_.size(); }
  [[nodiscard]] bool empty() const { return skills_.empty(); }
  [[nodiscard]] Map::const_iterator begin() const { return skills_.begin(); }
  [[nodiscard]] Map::const_iterator end() const { return skills_.end(); }

  // Adds `skill` under its name; false, leaving the catalogue unchanged, when the name is taken.
  bool insert(Skill skill);

 private:
  Map skills_;
};

// Reads every source in order. Fails with the first broken document's message:
//   "{path}/SKILL.md: frontmatter has no `{key}`" (name, description, kind, roles-used and
//   provenance are required, checked in that order), or
//   "{path}/SKILL.md: duplicate skill name `{name}`".
// The catalogue views the sources' texts, which must outlive it.
[[nodiscard]] std::expected<SkillCatalogue, std::string> build_skill_catalogue(
    std::span<const SkillSource> sources);

// The catalogue of the embedded documents, built on the first call. A broken embedded document
// is a defect of the program itself: the first call then panics with the build's message.
[[nodiscard]] const SkillCatalogue& skill_catalogue();

}  // namespace zarn::core
