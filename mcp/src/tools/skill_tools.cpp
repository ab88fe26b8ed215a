/*
 * Serves the built-in skill catalogue through two tools. skills_index walks the catalogue and
 * returns a summary entry for each skill. get_skill reads a required name, looks it up in the
 * catalogue and returns the full entry. On the first get_skill call, the full answers for the
 * whole catalogue are written once as indented JSON into a static map keyed by skill name, and
 * each later call returns that text rather than rebuilding it. Neither handler uses the
 * ToolContext, since the catalogue needs no repository or session.
 */
#include "tools/skill_tools.hpp"

#include <array>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "tools/arguments.hpp"
#include "tools/result.hpp"
#include "zarn/core/skills/catalogue.hpp"
#include "zarn/json/decode.hpp"
#include "zarn/json/writer.hpp"

namespace zarn::mcp {

namespace {

constexpr std::string_view kSkillsIndexDescription =
    "Catalogue of Zarn design skills: reusable instruction sheets for common UI surfaces "
    "(hero sections, pricing tables, logo rows, scroll reveals, glass panels, and more). "
    "Consult this before building a common UI surface — if a skill covers what you are about "
    "to build, read it with get_skill and follow it. Takes no arguments and returns every "
    "skill: name, description, kind, and roles_used (the Zarn colour roles it paints with). "
    "The kind says how a skill combines: a page lays out a page type — section order, proof "
    "placement, accent budget — without prescribing a look; a composition sets the visual "
    "system of a whole page or screen; a technique is an element-level treatment; and motion "
    "is movement. Skills are meant to be used together, not one at a time. Page and "
    "composition each govern the whole surface, one supplying its structure and the other its "
    "look, so for a single page or screen pick at most one of each — plus as many technique "
    "and motion skills as the work needs, which layer over them. Skills are brand-independent "
    "— they describe layout and treatment in abstract role terms, and the active brand's real "
    "colours are substituted when the page renders.";
constexpr std::string_view kGetSkillDescription =
    "Return one Zarn design skill in full: its frontmatter (name, description, kind, "
    "roles_used, provenance) and its complete markdown body — the instructions to follow when "
    "building the surface it covers. Pass the skill's name exactly as it appears in "
    "skills_index; call skills_index first if you do not have one. The body names colour by "
    "Zarn role (--zarn-action, --zarn-surface, --zarn-text, …) rather than by hex, and those "
    "roles resolve to the active brand's real colours when the page renders — so use them "
    "verbatim and do not substitute brand values yourself.";

// The true marks name as required, so a call without it fails in read_arguments before any lookup.
constexpr std::array<ArgumentField<GetSkillArgs>, 1> kGetSkillFields{{
    {"name", true, json::read_member<&GetSkillArgs::name, json::read_string>, "string",
     "Skill name as listed by skills_index (e.g. \"company-logos\"). Matched exactly."},
}};

json::Value roles_json(const core::Skill& skill) {
  json::Array roles;
  roles.reserve(skill.roles_used.size());
  // Each role is copied into the array in the catalogue's order.
  for (std::string_view role : skill.roles_used) roles.emplace_back(role);
  return roles;
}

// name, description, kind and roles_used: what skills_index lists, and how get_skill opens.
json::Object summary_entry(const core::Skill& skill) {
  json::Object entry;
  entry.append_unchecked("name", skill.name);
  entry.append_unchecked("description", skill.description);
  entry.append_unchecked("kind", skill.kind);
  entry.append_unchecked("roles_used", roles_json(skill));
  return entry;
}

json::Object full_entry(const core::Skill& skill) {
  json::Object entry = summary_entry(skill);
  // provenance and body appear only in the full entry, which keeps skills_index's list small.
  entry.append_unchecked("provenance", skill.provenance);
  entry.append_unchecked("body", skill.body);
  return entry;
}

// get_skill's answer for the skill, written once for every skill of the catalogue at the first
// call: the catalogue never changes, and writing a body of several kilobytes was most of the
// cost of a call.
const json::Written& written_answer(const core::Skill& skill) {
  // Being a function-local static, the map is built once, on first use, and the language runs that
  // initialisation only once even when calls race.
  static const auto answers = [] {
    std::unordered_map<std::string_view, json::Written> out;
    for (const auto& [name, each] : core::skill_catalogue()) {
      // Each answer is already wrapped as {result: ...} and written as indented text, so a call
      // only hands it back.
      out.emplace(name, json::Written(json::to_indented(plain_result(full_entry(each)))));
    }
    return out;
  }();
  // at throws std::out_of_range for a name missing from the map; get_skill passes only skills it
  // found in the same catalogue.
  return answers.at(skill.name);
}

// Both parameters are unnamed: skills_index needs no context and ignores whatever arguments it
// receives.
boost::asio::awaitable<ToolOutcome> index_skills(ToolContext, json::Value) {
  const core::SkillCatalogue& catalogue = core::skill_catalogue();
  json::Array list;
  list.reserve(catalogue.size());
  // The list follows the catalogue's iteration order, since nothing here sorts it.
  for (const auto& [name, skill] : catalogue) list.push_back(summary_entry(skill));
  co_return plain_result(std::move(list));
}

boost::asio::awaitable<ToolOutcome> get_skill(ToolContext, json::Value arguments) {
  auto args = GetSkillArgs::from_arguments(std::move(arguments));
  if (!args) co_return std::unexpected(std::move(args).error());
  // The name is passed as given; nothing here trims it or changes its case.
  const core::Skill* skill = core::skill_catalogue().find(args->name);
  if (skill == nullptr) {
    // An unknown name is a failed call, not an argument error, and the message quotes the name the
    // agent sent.
    co_return std::unexpected(ToolError::failed("no skill named \"" + args->name +
                                                "\"; call skills_index for the available names"));
  }
  // After the first call this builds no JSON; it returns the cached written text.
  co_return written_answer(*skill);
}

}  // namespace

// Unlike the project tools, null arguments get no early default here, because name has none; they
// go straight to read_arguments.
std::expected<GetSkillArgs, ToolError> GetSkillArgs::from_arguments(json::Value&& arguments) {
  return read_arguments(std::move(arguments), "GetSkillArgs", kGetSkillFields);
}

json::Value GetSkillArgs::schema() { return arguments_schema(kGetSkillFields); }

// skills_index uses no_arguments_schema, while get_skill's schema is built from kGetSkillFields.
constexpr ToolRow kSkillsIndex{"skills_index", kSkillsIndexDescription, no_arguments_schema,
                               index_skills};
constexpr ToolRow kGetSkill{"get_skill", kGetSkillDescription, GetSkillArgs::schema, get_skill};

}  // namespace zarn::mcp
