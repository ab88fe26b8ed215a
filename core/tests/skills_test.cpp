/*
 * Tests the skill document readers and the catalogue built from them. frontmatter_value,
 * parse_roles_used and split_skill_document are checked case by case with small texts.
 * build_skill_catalogue is checked with generated documents for name order, views into the source
 * text, line-end handling and error messages. The remaining tests compare the embedded
 * skill_sources() with the files under ZARN_CORE_SKILLS_DIR and with the kCatalogue table. They
 * also hold each embedded document to shape rules on frontmatter keys, description wording,
 * headings, colours and role properties.
 */
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "zarn/core/skills/catalogue.hpp"
#include "zarn/core/skills/embedded_skills.hpp"
#include "zarn/core/skills/frontmatter.hpp"

namespace zarn::core {
namespace {

// Uses ", " between parts, the same separator the roles-used lists and the table strings use, so a
// parsed list can be compared with a table row as one string.
std::string join(const std::vector<std::string_view>& parts) {
  std::string out;
  for (std::string_view part : parts) {
    if (!out.empty()) out += ", ";
    out += part;
  }
  return out;
}

// The next search starts just past the inserted text, so a replacement that contains from is not
// scanned again. Replacing "\n" with "\r\n" in "a\nb" finds the line feed at 1, writes two
// characters, and resumes at 3, past the new line feed.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// ---------------------------------------------------------------------------------------------
// Frontmatter reading

struct ValueCase {
  const char* name;
  std::string_view frontmatter;
  std::string_view key;
  // nullopt means the key is absent; an empty string means present with an empty value, and the
  // cases keep these apart.
  std::optional<std::string_view> value;
};

// The cases pin frontmatter_value's rules. The first line with the key wins, even when its value
// is empty. Key and value are trimmed, including the multi-byte white space the case names. One
// matching pair of outer quotes is removed, and the inside is not trimmed again. A line splits at
// its first colon, and keys match exactly and case-sensitively. Lines without a colon are skipped,
// and a trailing carriage return is dropped.
TEST(FrontmatterValueTest, Cases) {
  const std::vector<ValueCase> cases = {
      {"first line decides", "name: a\nname: b", "name", "a"},
      {"first line decides even when empty", "name:\nname: b", "name", ""},
      {"key and value trimmed, single quotes removed", "  name :  'x'  ", "name", "x"},
      {"double quotes removed", "description: \"Use when x.\"", "description", "Use when x."},
      {"mismatched quotes stay", "name: 'x\"", "name", "'x\""},
      {"lone quote stays", "name: '", "name", "'"},
      {"empty quoted value", "name: \"\"", "name", ""},
      {"inside of quotes not trimmed again", "name: \" a \"", "name", " a "},
      {"inner quotes stay", "name: \"a \"b\" c\"", "name", "a \"b\" c"},
      {"only one pair removed", "name: ''x''", "name", "'x'"},
      {"quote at one end only", "name: x'", "name", "x'"},
      {"empty value is present", "name:", "name", ""},
      {"blank value is present", "name:   \t", "name", ""},
      {"split at the first colon", "title: a: b", "title", "a: b"},
      {"case-sensitive key", "Name: a", "name", std::nullopt},
      {"no such key", "kind: page\nroles-used: []", "name", std::nullopt},
      {"empty frontmatter", "", "name", std::nullopt},
      {"line without colon skipped", "name\nname: z", "name", "z"},
      {"key is not a prefix match", "names: a\nname: b", "name", "b"},
      {"crlf line ends", "kind: page\r\nname: x\r\nmotion: css\r\n", "name", "x"},
      {"last line without line feed", "kind: page\nname: x\r", "name", "x"},
      {"quoted value with crlf", "description: \"Use when y.\"\r\nname: n", "description",
       "Use when y."},
      {"unicode white space trimmed", "\xC2\xA0name\xE2\x80\x83: \xE3\x80\x80v\xE2\x80\xA8", "name",
       "v"},
      {"white space inside a key is kept", "na\xC2\xA0me: v", "name", std::nullopt},
      {"non-space unicode kept", "name: \xE2\x80\x8Bv", "name", "\xE2\x80\x8Bv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(frontmatter_value(c.frontmatter, c.key), c.value);
  }
}

struct RolesCase {
  std::string_view value;
  std::vector<std::string_view> roles;
};

// White space and brackets at both ends are removed, as many as wrap the list: "  [[ A ,B ]]  "
// gives A and B. Inner brackets stay, as [B] shows. Items split at commas, are trimmed, and are
// dropped when empty, so "[ , ]" gives nothing.
TEST(ParseRolesUsedTest, Cases) {
  const std::vector<RolesCase> cases = {
      {"[ACTION, SUPPORT, BACKGROUND, SURFACE, TEXT, MUTED, ON-ACTION]",
       {"ACTION", "SUPPORT", "BACKGROUND", "SURFACE", "TEXT", "MUTED", "ON-ACTION"}},
      {"[SURFACE, BACKGROUND]", {"SURFACE", "BACKGROUND"}},
      {"[]", {}},
      {"", {}},
      {"ACTION, TEXT", {"ACTION", "TEXT"}},
      {"[A,,B]", {"A", "B"}},
      {"  [[ A ,B ]]  ", {"A", "B"}},
      {"[A, [B], C]", {"A", "[B]", "C"}},
      {"[ , ]", {}},
      {"[A\xC2\xA0,\tB]", {"A", "B"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(parse_roles_used(c.value), c.roles);
  }
}

struct SplitCase {
  const char* name;
  std::string_view text;
  // Excludes both fence lines; with CRLF it keeps the carriage return of its last line, as the
  // crlf case shows.
  std::string_view frontmatter;
  std::string_view body;  // the whole text when the document has no frontmatter
};

// The text must open with exactly "---" and a line end. The frontmatter ends at the first later
// "\n---", even when more dashes follow, so "----x" leaves "-x" at the start of the body. Line
// breaks after the closing fence are skipped, but spaces are kept.
TEST(SplitSkillDocumentTest, Cases) {
  const std::vector<SplitCase> cases = {
      {"plain", "---\nname: a\n---\n\n# T\nx\n", "name: a", "# T\nx\n"},
      {"crlf", "---\r\nname: a\r\n---\r\n\r\n# T\r\n", "name: a\r", "# T\r\n"},
      {"empty body", "---\nname: a\n---", "name: a", ""},
      {"only the first closing counts", "---\na: 1\n---\n# T\n---\nb: 2\n", "a: 1",
       "# T\n---\nb: 2\n"},
      {"closing is four characters, not a line", "---\na: 1\n----x\n# T", "a: 1", "-x\n# T"},
      {"leading line breaks only", "---\na: 1\n---\n\r\n  # T", "a: 1", "  # T"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SkillDocumentParts parts = split_skill_document(c.text);
    EXPECT_EQ(parts.frontmatter, c.frontmatter);
    EXPECT_EQ(parts.body, c.body);
  }

  // Each of these lacks a valid opening or closing fence, so the result must be empty frontmatter
  // with the whole text as body.
  const std::vector<std::string_view> without_frontmatter = {
      "name: a\n---\n# T\n",   // no opening line
      " ---\nname: a\n---\n",  // opening line indented
      "---x\nname: a\n---\n",  // opening line longer
      "---\nname: a\n# T\n",   // no closing
      "",
  };
  for (std::string_view text : without_frontmatter) {
    SCOPED_TRACE(text);
    SkillDocumentParts parts = split_skill_document(text);
    EXPECT_EQ(parts.frontmatter, "");
    EXPECT_EQ(parts.body, text);
    // The body is the input view itself, pointing at the same characters, not a copy.
    EXPECT_EQ(parts.body.data(), text.data());
  }
}

// ---------------------------------------------------------------------------------------------
// Building a catalogue from sources

// A well-formed document for `name`, with \n line ends.
std::string document(std::string_view name) {
  // All seven keys appear in the order the embedded documents use, with description and provenance
  // quoted. The name also forms the title, so the body is "# name" followed by a Use when section.
  return "---\nname: " + std::string(name) +
         "\ndescription: \"Use when testing.\"\nkind: technique\nroles-used: [ACTION, TEXT]\n"
         "substrate: flat-css\nmotion: none\nprovenance: \"Written for tests.\"\n---\n\n# " +
         std::string(name) + "\n\n## Use when\nAlways.\n";
}

std::string without_line(std::string text, std::string_view key) {
  // The search includes the preceding line feed, which the opening fence guarantees, so "name"
  // cannot match inside another key or value.
  const std::size_t start = text.find("\n" + std::string(key) + ":");
  const std::size_t end = text.find('\n', start + 1);
  // Erases from that line feed up to the next one, leaving the surrounding lines joined by a
  // single line feed.
  text.erase(start, end - start);
  return text;
}

// Iteration follows the byte order of names, so the capital B comes before a and b. The last
// lookups show that find does no case folding or trimming, and that an empty name finds nothing.
TEST(BuildSkillCatalogueTest, ReadsEveryMemberAsViewsInNameOrder) {
  const std::string b = document("b");
  const std::string a = document("a");
  const std::string upper = document("B");
  const std::vector<SkillSource> sources = {
      {"web-design/b", b}, {"web-design/a", a}, {"web-design/B", upper}};
  auto catalogue = build_skill_catalogue(sources);
  ASSERT_TRUE(catalogue.has_value()) << catalogue.error();

  std::vector<std::string_view> names;
  for (const auto& [name, skill] : *catalogue) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string_view>{"B", "a", "b"}));

  const Skill* skill = catalogue->find("a");
  ASSERT_NE(skill, nullptr);
  EXPECT_EQ(skill->name, "a");
  EXPECT_EQ(skill->description, "Use when testing.");
  EXPECT_EQ(skill->kind, "technique");
  EXPECT_EQ(skill->roles_used, (std::vector<std::string_view>{"ACTION", "TEXT"}));
  EXPECT_EQ(skill->provenance, "Written for tests.");
  EXPECT_EQ(skill->body, "# a\n\n## Use when\nAlways.\n");
  // Nothing is copied: the members view the source text.
  for (std::string_view member :
       {skill->name, skill->description, skill->roles_used[1], skill->provenance, skill->body}) {
    EXPECT_GE(member.data(), a.data());
    EXPECT_LE(member.data() + member.size(), a.data() + a.size());
  }

  EXPECT_EQ(catalogue->find("A"), nullptr);
  EXPECT_EQ(catalogue->find(" a"), nullptr);
  EXPECT_EQ(catalogue->find(""), nullptr);
}

// The CRLF copy must give the same values, so carriage returns are dropped from frontmatter values
// and role items. Only the body keeps them, which is why it is compared after turning CRLF back
// into LF.
TEST(BuildSkillCatalogueTest, CrlfDocumentReadsLikeLf) {
  const std::string lf = document("landing-page");
  const std::string crlf = replace_all(lf, "\n", "\r\n");
  const std::vector<SkillSource> lf_sources = {{"web-design/landing-page", lf}};
  const std::vector<SkillSource> crlf_sources = {{"web-design/landing-page", crlf}};
  auto from_lf = build_skill_catalogue(lf_sources);
  auto from_crlf = build_skill_catalogue(crlf_sources);
  ASSERT_TRUE(from_lf.has_value()) << from_lf.error();
  ASSERT_TRUE(from_crlf.has_value()) << from_crlf.error();
  const Skill& a = *from_lf->find("landing-page");
  const Skill& b = *from_crlf->find("landing-page");
  EXPECT_EQ(a.name, b.name);
  EXPECT_EQ(a.description, b.description);
  EXPECT_EQ(a.kind, b.kind);
  EXPECT_EQ(a.roles_used, b.roles_used);
  EXPECT_EQ(a.provenance, b.provenance);
  EXPECT_EQ(std::string(a.body), replace_all(std::string(b.body), "\r\n", "\n"));
}

// The error text is the source path plus "/SKILL.md", then the missing key in backticks. The
// well-formed source listed first does not stop the failing one from being reported.
TEST(BuildSkillCatalogueTest, MissingKeyIsReportedInReadingOrder) {
  const std::vector<std::string_view> keys = {"name", "description", "kind", "roles-used",
                                              "provenance"};
  for (std::size_t i = 0; i < keys.size(); ++i) {
    SCOPED_TRACE(keys[i]);
    // Every later key is missing too: the first in reading order is reported.
    std::string text = document("x");
    for (std::size_t j = i; j < keys.size(); ++j) text = without_line(text, keys[j]);
    const std::string ok = document("ok");
    const std::vector<SkillSource> sources = {{"web-design/ok", ok}, {"web-design/x", text}};
    auto catalogue = build_skill_catalogue(sources);
    ASSERT_FALSE(catalogue.has_value());
    EXPECT_EQ(catalogue.error(),
              "web-design/x/SKILL.md: frontmatter has no `" + std::string(keys[i]) + "`");
  }
  // The optional lines are not required.
  std::string text = without_line(without_line(document("x"), "substrate"), "motion");
  const std::vector<SkillSource> sources = {{"web-design/x", text}};
  // substrate and motion may be absent from a built document, though the embedded documents must
  // still carry them.
  EXPECT_TRUE(build_skill_catalogue(sources).has_value());
}

// Without a closed frontmatter block the whole text is body, so even a name line in it is not
// seen, and name, the first key read, is reported.
TEST(BuildSkillCatalogueTest, DocumentWithoutFrontmatterLacksName) {
  const std::vector<std::string> texts = {
      "# Title\n\nname: x\n",
      "---\nname: x\ndescription: d\nkind: k\nroles-used: []\nprovenance: p\n",  // no closing
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const std::vector<SkillSource> sources = {{"web-design/broken", text}};
    auto catalogue = build_skill_catalogue(sources);
    ASSERT_FALSE(catalogue.has_value());
    EXPECT_EQ(catalogue.error(), "web-design/broken/SKILL.md: frontmatter has no `name`");
  }
}

// The error names the source that repeats a name already read, here the third one, not the first;
// the unrelated source between them does not matter.
TEST(BuildSkillCatalogueTest, DuplicateNameNamesTheLaterSource) {
  const std::string first = document("same");
  const std::string second = document("same");
  const std::string other = document("other");
  const std::vector<SkillSource> sources = {
      {"web-design/same", first}, {"web-design/other", other}, {"web-design/copy", second}};
  auto catalogue = build_skill_catalogue(sources);
  ASSERT_FALSE(catalogue.has_value());
  EXPECT_EQ(catalogue.error(), "web-design/copy/SKILL.md: duplicate skill name `same`");
}

// Present but empty values are accepted: an empty description, quotes around nothing, and an empty
// role list all build, unlike a missing key.
TEST(BuildSkillCatalogueTest, EmptyValuesAreKept) {
  const std::string text =
      "---\nname: e\ndescription:\nkind: ''\nroles-used: []\nprovenance: \"\"\n---\n# E\n";
  const std::vector<SkillSource> sources = {{"web-design/e", text}};
  auto catalogue = build_skill_catalogue(sources);
  ASSERT_TRUE(catalogue.has_value()) << catalogue.error();
  const Skill& skill = *catalogue->find("e");
  EXPECT_EQ(skill.description, "");
  EXPECT_EQ(skill.kind, "");
  EXPECT_TRUE(skill.roles_used.empty());
  EXPECT_EQ(skill.provenance, "");
}

// ---------------------------------------------------------------------------------------------
// The embedded documents

constexpr std::string_view kAllSeven =
    "ACTION, SUPPORT, BACKGROUND, SURFACE, TEXT, MUTED, ON-ACTION";

// One row of the expected catalogue. roles is the roles-used list without its brackets, joined
// with ", " as written, so order matters: skeuomorphic-ui lists BACKGROUND after SURFACE.
struct Expected {
  std::string_view name;
  std::string_view kind;
  std::string_view roles;
};

// The shipped catalogue, in name order.
constexpr Expected kCatalogue[] = {
    {"agency-grid-layout-minimal", "composition", kAllSeven},
    {"animation-on-scroll", "motion", kAllSeven},
    {"animation-systems", "motion", kAllSeven},
    {"beam-glow-states", "technique", "ACTION, SUPPORT, SURFACE, TEXT, MUTED, ON-ACTION"},
    {"beautiful-shadows", "technique", "ACTION, SURFACE, TEXT, MUTED, ON-ACTION"},
    {"book-serif-index", "composition", kAllSeven},
    {"cloudy-modern", "composition", kAllSeven},
    {"company-logos", "technique", "ACTION, BACKGROUND, SURFACE, TEXT, MUTED, ON-ACTION"},
    {"container-lines", "technique", "ACTION, SUPPORT, SURFACE, TEXT, MUTED, ON-ACTION"},
    {"contrast-band-shell", "composition", kAllSeven},
    {"corner-diagonals", "technique", "ACTION, SUPPORT, SURFACE, TEXT, MUTED, ON-ACTION"},
    {"corner-lasers", "technique", "ACTION, SUPPORT, SURFACE, TEXT, MUTED, ON-ACTION"},
    {"css-alpha-masking", "technique", "ACTION, SUPPORT, SURFACE, TEXT, MUTED, ON-ACTION"},
    {"css-border-gradient", "technique", "ACTION, SUPPORT, SURFACE, TEXT, MUTED, ON-ACTION"},
    {"documentary-brutalist-agency", "composition", kAllSeven},
    {"editorial-portfolio-chapters", "composition", kAllSeven},
    {"editorial-service-booking", "composition", kAllSeven},
    {"editorial-tech", "composition", kAllSeven},
    {"framed-grid-layout", "composition", kAllSeven},
    {"framed-tech-border-gradient", "composition", kAllSeven},
    {"funky-container-tech", "composition", kAllSeven},
    {"glass-instrument-dial", "composition", kAllSeven},
    {"glass-panel-system", "technique", kAllSeven},
    {"glass-workspace-layout", "composition", kAllSeven},
    {"gooey-blob-system", "technique", "ACTION, SUPPORT, SURFACE, TEXT, MUTED, ON-ACTION"},
    {"high-contrast-skeuomorphic", "composition", kAllSeven},
    {"image-first-grid-layout", "composition", kAllSeven},
    {"landing-page", "page", kAllSeven},
    {"laser-glass-layout", "composition", kAllSeven},
    {"marquee-loop", "motion", kAllSeven},
    {"masked-reveal", "motion", "ACTION, BACKGROUND, SURFACE, TEXT, MUTED, ON-ACTION"},
    {"minimal-process-grid", "composition", kAllSeven},
    {"nested-container-agency", "composition", kAllSeven},
    {"nested-container-frames", "composition", kAllSeven},
    {"number-details", "technique", "ACTION, SURFACE, TEXT, MUTED, ON-ACTION"},
    {"operational-enterprise-ai", "composition", kAllSeven},
    {"paper-saas", "composition", kAllSeven},
    {"paper-technical-shell", "composition", kAllSeven},
    {"pricing-page", "page", kAllSeven},
    {"product-proof-saas", "composition", kAllSeven},
    {"progressive-blur", "technique", "ACTION, SUPPORT, SURFACE, TEXT, MUTED, ON-ACTION"},
    {"scroll-progress-timeline", "motion", kAllSeven},
    {"scroll-scrubbed-word-reveal", "motion", kAllSeven},
    {"skeuomorphic-ui", "technique",
     "ACTION, SUPPORT, SURFACE, BACKGROUND, TEXT, MUTED, ON-ACTION"},
    {"split-layout-technical", "composition", kAllSeven},
    {"staggered-word-reveal", "motion", kAllSeven},
    {"tech-signal-dashboard", "composition", kAllSeven},
    {"technical-wireframe-info-layout", "composition", kAllSeven},
};

// Linear search of kCatalogue; nullptr means the embedded document has no row in the table.
const Expected* expected_entry(std::string_view name) {
  for (const Expected& entry : kCatalogue) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

// These four documents declare motion none; each other embedded document must declare css.
std::string_view expected_motion(std::string_view name) {
  return name == "container-lines" || name == "css-alpha-masking" || name == "number-details" ||
                 name == "progressive-blur"
             ? "none"
             : "css";
}

// Wrapping the body in line feeds lets the first and last lines match too. The match is a whole
// line, so "## Use when" does not match "## Use when x".
bool has_line(std::string_view body, std::string_view line) {
  std::string needle = "\n" + std::string(line) + "\n";
  return ("\n" + std::string(body) + "\n").find(needle) != std::string::npos;
}

// The builder must accept each embedded source and lose none; equal sizes mean one catalogue entry
// per source.
TEST(EmbeddedSkillsTest, DocumentsBuildACatalogue) {
  auto catalogue = build_skill_catalogue(skill_sources());
  ASSERT_TRUE(catalogue.has_value()) << catalogue.error();
  EXPECT_EQ(catalogue->size(), skill_sources().size());
}

// Each embedded text is its file byte for byte, and every file on disk is embedded.
TEST(EmbeddedSkillsTest, TextsEqualTheFilesOnDisk) {
  std::vector<std::string> on_disk;
  // Only subfolders that hold a SKILL.md count. directory_iterator gives no order, so the list is
  // sorted, which makes the comparison also require the embedded paths to be in sorted order.
  for (const auto& entry : std::filesystem::directory_iterator(ZARN_CORE_SKILLS_DIR)) {
    if (std::filesystem::exists(entry.path() / "SKILL.md")) {
      on_disk.push_back("web-design/" + entry.path().filename().string());
    }
  }
  std::sort(on_disk.begin(), on_disk.end());
  std::vector<std::string> embedded;
  for (const SkillSource& source : skill_sources()) embedded.emplace_back(source.path);
  EXPECT_EQ(embedded, on_disk);

  for (const SkillSource& source : skill_sources()) {
    SCOPED_TRACE(source.path);
    const std::string name(source.path.substr(std::string_view("web-design/").size()));
    // Binary mode stops line-end translation, so the comparison is byte for byte on any platform.
    std::ifstream file(std::filesystem::path(ZARN_CORE_SKILLS_DIR) / name / "SKILL.md",
                       std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    EXPECT_TRUE(text.str() == source.text) << "embedded text differs from the file";
  }
}

// Keeps the table strictly sorted, so SkillCatalogueTest can walk it index by index beside the
// catalogue's own name order.
TEST(EmbeddedSkillsTest, TableIsInNameOrder) {
  for (std::size_t i = 1; i < std::size(kCatalogue); ++i) {
    EXPECT_LT(kCatalogue[i - 1].name, kCatalogue[i].name);
  }
}

// Every document that is embedded keeps the shape the catalogue and the agents rely on.
TEST(EmbeddedSkillsTest, EveryDocumentFollowsTheRules) {
  // The exact keys each frontmatter must have, in this order, one per line.
  constexpr std::string_view kKeys[] = {"name",      "description", "kind",      "roles-used",
                                        "substrate", "motion",      "provenance"};
  // A literal colour (#abc, #a1b2c3, ...; not a character reference such as &#8239;): the
  // documents paint through role properties only.
  const std::regex hex_colour("(^|[^&])#[0-9a-fA-F]{3,8}\\b");

  std::string_view previous;
  for (const SkillSource& source : skill_sources()) {
    SCOPED_TRACE(source.path);
    ASSERT_TRUE(source.path.starts_with("web-design/"));
    const std::string_view name = source.path.substr(std::string_view("web-design/").size());
    // previous starts empty, so the first path passes; strictly increasing paths also rule out a
    // repeated path.
    EXPECT_LT(previous, source.path);
    previous = source.path;

    const Expected* expected = expected_entry(name);
    ASSERT_NE(expected, nullptr) << "not in the catalogue table";
    // Each document must be between 5000 and 10240 bytes and use line feeds only.
    EXPECT_GE(source.text.size(), 5000u);
    EXPECT_LE(source.text.size(), 10240u);
    EXPECT_EQ(source.text.find('\r'), std::string_view::npos);

    const SkillDocumentParts parts = split_skill_document(source.text);
    // Exactly the seven lines, in order.
    std::vector<std::string_view> keys;
    // Collects the text before each line's first colon. A line with no colon is taken whole, so it
    // shows up as a key mismatch.
    for (std::string_view rest = parts.frontmatter; !rest.empty();) {
      const std::size_t end = rest.find('\n');
      std::string_view line = rest.substr(0, end);
      keys.push_back(line.substr(0, line.find(':')));
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    EXPECT_EQ(keys, std::vector<std::string_view>(std::begin(kKeys), std::end(kKeys)));

    EXPECT_EQ(frontmatter_value(parts.frontmatter, "name"), name);
    EXPECT_EQ(frontmatter_value(parts.frontmatter, "kind"), expected->kind);
    EXPECT_EQ(frontmatter_value(parts.frontmatter, "roles-used"),
              "[" + std::string(expected->roles) + "]");
    EXPECT_EQ(frontmatter_value(parts.frontmatter, "substrate"), "flat-css");
    EXPECT_EQ(frontmatter_value(parts.frontmatter, "motion"), expected_motion(name));
    EXPECT_EQ(frontmatter_value(parts.frontmatter, "provenance"),
              "Written for zarn-mcp; distributed under the same terms as the program.");
    // frontmatter_value removes quotes, so the raw text is searched too, to require provenance to
    // be written quoted.
    EXPECT_NE(parts.frontmatter.find("\nprovenance: \"Written for zarn-mcp;"),
              std::string_view::npos);

    const std::string_view description =
        frontmatter_value(parts.frontmatter, "description").value_or("");
    EXPECT_TRUE(description.starts_with("Use when ")) << description;
    EXPECT_EQ(description.find('"'), std::string_view::npos) << description;
    EXPECT_TRUE(description.ends_with(".")) << description;

    EXPECT_TRUE(parts.body.starts_with("# ")) << parts.body.substr(0, 40);
    // The body must not hold a bare "---" line. The required headings must be whole lines, and
    // marquee-loop alone must not have an Acceptance checks heading.
    EXPECT_FALSE(has_line(parts.body, "---"));
    EXPECT_TRUE(has_line(parts.body, "## Use when"));
    EXPECT_TRUE(has_line(parts.body, "## Guardrails"));
    EXPECT_TRUE(has_line(parts.body, "## Provenance"));
    EXPECT_EQ(has_line(parts.body, "## Acceptance checks"), name != "marquee-loop");

    const std::string text(source.text);
    std::smatch colour;
    // The first match is streamed, so a failure shows the colour text that was found.
    EXPECT_FALSE(std::regex_search(text, colour, hex_colour)) << colour.str();

    // The body paints with exactly the roles its frontmatter lists: ON-ACTION is --zarn-on-action.
    std::vector<std::string> listed;
    // Role names become properties by lowercasing after "--zarn-", e.g. ON-ACTION gives
    // --zarn-on-action and MUTED gives --zarn-muted.
    for (std::string_view role :
         parse_roles_used(frontmatter_value(parts.frontmatter, "roles-used").value_or(""))) {
      std::string property = "--zarn-";
      for (char c : role) {
        property += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      }
      listed.push_back(property);
    }
    std::vector<std::string> used;
    // Matches lowercase words joined by single hyphens anywhere in the text, prose included.
    // Duplicates are removed before comparing, so the sets must be equal: no listed role left
    // unused and no unlisted role used.
    const std::regex role_property("--zarn-[a-z]+(-[a-z]+)*");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), role_property);
         it != std::sregex_iterator(); ++it) {
      used.push_back(it->str());
    }
    std::sort(listed.begin(), listed.end());
    std::sort(used.begin(), used.end());
    used.erase(std::unique(used.begin(), used.end()), used.end());
    EXPECT_EQ(used, listed) << "role properties used differ from roles-used";
  }
}

// Some engines read masks and backdrop filters only in their `-webkit-` form, so the code blocks
// write each such declaration twice, prefixed and standard. (`mask-composite` is left out on
// purpose: its standard value rides in the `mask` shorthand.)
TEST(EmbeddedSkillsTest, CodeBlocksDeclareMasksAndBackdropFiltersInBothForms) {
  constexpr std::string_view kProperties[] = {"mask", "mask-image", "backdrop-filter"};
  for (const SkillSource& source : skill_sources()) {
    SCOPED_TRACE(source.path);
    // Holds only the lines inside fenced code blocks, each ended with a line feed, so prose that
    // names a property is not counted.
    std::string code;
    bool in_block = false;
    for (std::string_view rest = source.text; !rest.empty();) {
      const std::size_t end = rest.find('\n');
      const std::string_view line = rest.substr(0, end);
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
      // Any line starting with three backticks toggles the state, so an opening fence with a
      // language tag and a closing fence both count.
      if (line.starts_with("```")) {
        in_block = !in_block;
      } else if (in_block) {
        code.append(line).push_back('\n');
      }
    }
    for (std::string_view property : kProperties) {
      const std::string name(property);
      const auto count = [&code](const std::string& pattern) {
        const std::regex re(pattern);
        return std::distance(std::sregex_iterator(code.begin(), code.end(), re),
                             std::sregex_iterator());
      };
      // The standard pattern rejects a preceding hyphen or word character, so "-webkit-mask:" is
      // not counted as "mask:". Requiring the colon after optional white space keeps "mask-image:"
      // from counting as "mask".
      EXPECT_EQ(count("-webkit-" + name + "\\s*:"), count("(^|[^-\\w])" + name + "\\s*:"))
          << "`" << name << "` declarations without their `-webkit-` twin, or the reverse";
    }
  }
}

// Skips rather than fails when the document is not embedded; otherwise the full description must
// match exactly, multi-byte characters included, after the reader has removed the quotes.
TEST(EmbeddedSkillsTest, LandingPageDescription) {
  const Skill* skill = skill_catalogue().find("landing-page");
  if (skill == nullptr) GTEST_SKIP() << "landing-page is not embedded";
  EXPECT_EQ(
      skill->description,
      "Use when building or rewriting a single-offer landing page \xE2\x80\x94 one offer, one "
      "audience, one primary action \xE2\x80\x94 and the page needs a section order, a "
      "proof placement, and an accent budget rather than a palette.");
}

// skill_catalogue() returns the same instance on each call. Its entries are compared in order with
// kCatalogue, so the table's sort and the catalogue's name order must agree.
TEST(SkillCatalogueTest, HoldsTheFullCatalogue) {
  const SkillCatalogue& catalogue = skill_catalogue();
  EXPECT_EQ(&catalogue, &skill_catalogue());
  ASSERT_EQ(catalogue.size(), std::size(kCatalogue));
  EXPECT_EQ(catalogue.begin()->first, "agency-grid-layout-minimal");
  EXPECT_EQ(std::prev(catalogue.end())->first, "technical-wireframe-info-layout");

  std::size_t i = 0;
  for (const auto& [name, skill] : catalogue) {
    const Expected& expected = kCatalogue[i++];
    SCOPED_TRACE(expected.name);
    EXPECT_EQ(name, expected.name);
    EXPECT_EQ(skill.name, expected.name);
    EXPECT_EQ(skill.kind, expected.kind);
    EXPECT_EQ(join(skill.roles_used), expected.roles);
    // Quote removal must have happened for each description, so no description starts or ends with
    // a double quote.
    EXPECT_FALSE(skill.description.starts_with('"') || skill.description.ends_with('"'));
    EXPECT_TRUE(skill.body.starts_with("# "));
  }

  const Skill* landing = catalogue.find("landing-page");
  ASSERT_NE(landing, nullptr);
  EXPECT_EQ(landing->kind, "page");
  EXPECT_EQ(join(landing->roles_used), kAllSeven);
  const Skill* skeuomorphic = catalogue.find("skeuomorphic-ui");
  ASSERT_NE(skeuomorphic, nullptr);
  EXPECT_EQ(join(skeuomorphic->roles_used),
            "ACTION, SUPPORT, SURFACE, BACKGROUND, TEXT, MUTED, ON-ACTION");
  EXPECT_EQ(catalogue.find("Landing-Page"), nullptr);
}

}  // namespace
}  // namespace zarn::core
