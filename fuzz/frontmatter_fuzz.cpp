// The skill document reader on any bytes: no sanitizer report; every piece it returns views
// the text it was given; trimming is idempotent; roles are trimmed, non-empty and comma-free;
// and the catalogue builds or fails with a message.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "zarn/base/check.hpp"
#include "zarn/core/skills/catalogue.hpp"
#include "zarn/core/skills/frontmatter.hpp"

namespace {

using namespace zarn;

// An empty part counts as inside whatever its data pointer holds, since an empty view may point
// anywhere, even at null; otherwise both its first and one-past-last bytes must lie within the
// whole.
bool views_into(std::string_view part, std::string_view whole) {
  if (part.empty()) return true;
  return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

// Every role parse_roles_used returns from a value must be a non-empty, comma-free, already
// trimmed slice of that same value.
void check_roles(std::string_view value) {
  for (std::string_view role : core::parse_roles_used(value)) {
    ZARN_CHECK(views_into(role, value), "a role outside its value");
    ZARN_CHECK(!role.empty(), "an empty role");
    ZARN_CHECK(role.find(',') == std::string_view::npos, "a role holds a comma");
    ZARN_CHECK(core::trim_white_space(role) == role, "a role is not trimmed");
  }
}

// A value is trimmed, unless it was inside a pair of quotes.
void check_value(std::string_view value, std::string_view frontmatter) {
  // Checked before the early return, so even an empty or trimmed value must point into the
  // frontmatter.
  ZARN_CHECK(views_into(value, frontmatter), "a value outside its frontmatter");
  if (value.empty() || core::trim_white_space(value) == value) return;
  const char* begin = value.data();
  const char* end = begin + value.size();
  // The bounds checks keep begin[-1] and *end inside the frontmatter before reading them; for
  // name: " x " the value " x " has '"' on both sides, so its spaces are allowed.
  const bool quoted = begin > frontmatter.data() && end < frontmatter.data() + frontmatter.size() &&
                      begin[-1] == *end && (*end == '"' || *end == '\'');
  ZARN_CHECK(quoted, "a value keeps white space outside quotes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const core::SkillDocumentParts parts = core::split_skill_document(text);
  ZARN_CHECK(views_into(parts.frontmatter, text) && views_into(parts.body, text),
             "a part outside the document");
  // Without an opening fence line the reader must cut nothing: no frontmatter, and the body is the
  // whole text.
  if (!text.starts_with("---\n") && !text.starts_with("---\r\n")) {
    ZARN_CHECK(parts.frontmatter.empty() && parts.body == text, "no opening fence, yet a cut");
  }

  const std::string_view trimmed = core::trim_white_space(text);
  ZARN_CHECK(views_into(trimmed, text), "trimmed text outside the text");
  ZARN_CHECK(core::trim_white_space(trimmed) == trimmed, "trimming twice trims more");

  // The empty key probes a lookup by an empty name alongside the real keys.
  static constexpr std::array<std::string_view, 6> kKeys = {"name",       "description", "kind",
                                                            "roles-used", "provenance",  ""};
  for (std::string_view key : kKeys) {
    if (auto value = core::frontmatter_value(parts.frontmatter, key)) {
      check_value(*value, parts.frontmatter);
      check_roles(*value);
    }
  }
  // The raw document itself is fed to the role parser as one arbitrary value.
  check_roles(text);

  // One source built from the input; a catalogue that builds must hold names and bodies viewing
  // that text.
  const core::SkillSource source{"web-design/fuzz", text};
  const auto catalogue = core::build_skill_catalogue({&source, 1});
  if (catalogue) {
    for (const auto& [name, skill] : *catalogue) {
      ZARN_CHECK(views_into(skill.name, text) && views_into(skill.body, text),
                 "a skill outside its document");
    }
  } else {
    ZARN_CHECK(!catalogue.error().empty(), "a catalogue error without a message");
  }
  return 0;
}
