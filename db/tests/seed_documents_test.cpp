// The seed brand documents as the migrations leave them: valid JSON, keys in their order, every
// listed token, component, surface and rule present.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.hpp"
#include "zarn/json/reader.hpp"
#include "zarn/json/value.hpp"

namespace zarn::db {
namespace {

using testing::RawDb;
using testing::TempDir;

// Member names come out in the order the object yields them, so comparing with a list checks the
// order as well as the set; anything that is not an object gives an empty list.
std::vector<std::string> keys(const json::Value& v) {
  std::vector<std::string> out;
  if (const auto* o = v.if_object()) {
    for (const auto& [k, _] : *o) out.push_back(k);
  }
  return out;
}

// Walks a path split on '/', one find per segment: "identity/$extensions/zarn:role" takes three
// lookups, and a dot or colon stays inside a segment.
const json::Value& at(const json::Value& v, std::string_view path) {
  // A static null so the reference returned on a missing path stays valid after the call.
  static const json::Value kNull;
  const json::Value* cur = &v;
  std::size_t pos = 0;
  // After the last segment dot equals the path's size, so pos passes the size and the loop ends;
  // an empty path still looks up the empty key once.
  while (pos <= path.size()) {
    // find gives npos when no '/' is left, and min clamps it to the end of the path.
    const std::size_t dot = std::min(path.find('/', pos), path.size());
    const json::Value* next = cur->find(path.substr(pos, dot - pos));
    if (next == nullptr) {
      // A missing segment is recorded as a failure but returns null, so the test goes on and
      // reports the later checks too.
      ADD_FAILURE() << "missing " << path;
      return kNull;
    }
    cur = next;
    pos = dot + 1;
  }
  return *cur;
}

using Keys = std::vector<std::string>;

class SeedDocumentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto file = dir_.path() / "zarn.sqlite";
    // Opening runs the migrations that write the seed brands; the documents are then read through
    // a raw connection.
    ASSERT_TRUE(testing::open(file).has_value());
    RawDb raw(file);
    for (const char* id : {"starter", "zarn-example"}) {
      // Both seed ids are read the same way; the ternary picks which member receives each parsed
      // document.
      auto parsed = json::parse(
          raw.value(std::string("SELECT data_json FROM brands WHERE id = '") + id + "'"));
      ASSERT_TRUE(parsed.has_value()) << id << ": " << parsed.error().to_string();
      (std::string(id) == "starter" ? starter_ : example_) = std::move(*parsed);
    }
  }

  // Each token: an object of $value, $type and an optional $description, in that order.
  static void expect_tokens(const json::Value& group, std::string_view type, const Keys& names) {
    // The group's names must match exactly and in order, so an extra, missing or reordered token
    // fails.
    EXPECT_EQ(keys(group), names);
    for (const auto& name : names) {
      SCOPED_TRACE(name);
      const json::Value& token = at(group, name);
      const Keys k = keys(token);
      // Fewer than two keys stops this helper, skipping the remaining tokens of the group.
      ASSERT_GE(k.size(), 2u);
      EXPECT_EQ(k[0], "$value");
      EXPECT_EQ(k[1], "$type");
      // A third key is allowed only if it is $description and nothing comes after it.
      if (k.size() > 2) {
        EXPECT_EQ(k, (Keys{"$value", "$type", "$description"}));
      }
      EXPECT_EQ(at(token, "$type"), json::Value(type));
    }
  }

  TempDir dir_;
  json::Value starter_;
  json::Value example_;
};

TEST_F(SeedDocumentsTest, Starter) {
  const auto& d = starter_;
  EXPECT_EQ(keys(d),
            (Keys{"$schema", "schemaVersion", "id", "identity", "tokens", "components", "meta"}));
  EXPECT_EQ(at(d, "$schema"), json::Value("https://zarn.example/schema/brand/0.1.json"));
  EXPECT_EQ(at(d, "schemaVersion"), json::Value("zarn-brand/0.1"));
  EXPECT_EQ(at(d, "id"), json::Value("starter"));
  EXPECT_EQ(keys(at(d, "identity")),
            (Keys{"name", "tagline", "story", "archetype", "$extensions"}));
  EXPECT_EQ(at(d, "identity/archetype"), json::Value("everyman"));
  // The key "zarn:role" holds no '/', so it is a single path segment.
  EXPECT_EQ(at(d, "identity/$extensions/zarn:role"), json::Value("starter"));

  expect_tokens(at(d, "tokens/color/neutral"), "color", {"charcoal", "white"});
  expect_tokens(at(d, "tokens/color/accent"), "color", {"teal"});
  expect_tokens(at(d, "tokens/color/semantic"), "color", {"text", "surface", "action"});
  // A token's value can be a reference, in braces, to another token's path.
  EXPECT_EQ(at(d, "tokens/color/semantic/action/$value"), json::Value("{color.accent.teal}"));
  expect_tokens(at(d, "tokens/typography/family"), "fontFamily", {"sans", "mono"});
  expect_tokens(at(d, "tokens/typography/weight"), "fontWeight", {"regular", "bold"});
  EXPECT_EQ(at(d, "tokens/typography/weight/bold/$value"), json::Value(700));

  const json::Value& components = at(d, "components");
  EXPECT_EQ(keys(components),
            (Keys{"button", "card", "hero", "form", "navbar", "footer", "modal", "badge"}));
  for (const auto& id : keys(components)) {
    SCOPED_TRACE(id);
    const json::Value& c = at(components, id);
    EXPECT_EQ(keys(c), (Keys{"description", "slots", "variants", "rules"}));
    for (const auto& slot : at(c, "slots").as_array()) {
      EXPECT_EQ(keys(slot), (Keys{"id", "type", "required"}));
    }
    const auto& variants = at(c, "variants").as_array();
    // A component without variants stops the whole test, since variants[0] is read next.
    ASSERT_FALSE(variants.empty());
    // Only the first variant carries "default"; every later one has just id and description.
    EXPECT_EQ(keys(variants[0]), (Keys{"id", "description", "default"}));
    for (std::size_t i = 1; i < variants.size(); ++i) {
      EXPECT_EQ(keys(variants[i]), (Keys{"id", "description"}));
    }
    // Each starter component has exactly one rule.
    EXPECT_EQ(at(c, "rules").as_array().size(), 1u);
  }
  EXPECT_EQ(keys(at(d, "meta")),
            (Keys{"version", "schemaVersion", "created", "updated", "parent", "fingerprint"}));
  EXPECT_EQ(at(d, "meta/schemaVersion"), json::Value("zarn-brand/0.1"));
}

TEST_F(SeedDocumentsTest, Example) {
  const auto& d = example_;
  EXPECT_EQ(keys(d), (Keys{"$schema", "schemaVersion", "id", "identity", "tokens", "voice",
                           "components", "examples", "surfaces", "assets", "rules", "meta"}));
  EXPECT_EQ(at(d, "$schema"), json::Value("https://zarn.example/schema/brand/0.1.json"));
  EXPECT_EQ(keys(at(d, "identity")),
            (Keys{"name", "tagline", "mission", "story", "audience", "archetype"}));
  std::vector<json::Value> audience_ids;
  for (const auto& a : at(d, "identity/audience").as_array()) audience_ids.push_back(at(a, "id"));
  // Audience entries are compared by id alone, in order.
  EXPECT_EQ(audience_ids, (std::vector<json::Value>{"marketing-lead", "engineer", "founder"}));

  EXPECT_EQ(keys(at(d, "tokens")),
            (Keys{"color", "typography", "dimension", "duration", "cubicBezier"}));
  expect_tokens(at(d, "tokens/color/brand"), "color",
                {"orange", "sage", "ash", "eire-black", "ghost-white"});
  expect_tokens(at(d, "tokens/color/semantic"), "color",
                {"action", "balance", "space", "structure", "surface", "text", "text-muted"});
  EXPECT_EQ(at(d, "tokens/color/semantic/structure/$value"),
            json::Value("{color.brand.eire-black}"));
  EXPECT_EQ(at(d, "tokens/color/semantic/text-muted/$value"), json::Value("#000000A6"));
  expect_tokens(at(d, "tokens/typography/family"), "fontFamily", {"sans", "mono"});
  expect_tokens(at(d, "tokens/typography/weight"), "fontWeight", {"regular", "medium", "bold"});
  expect_tokens(at(d, "tokens/typography/scale"), "typography",
                {"label", "caption", "body", "subhead", "headline", "display"});
  // A typography token's value is itself an object of four members.
  EXPECT_EQ(keys(at(d, "tokens/typography/scale/display/$value")),
            (Keys{"fontFamily", "fontSize", "fontWeight", "lineHeight"}));
  EXPECT_EQ(at(d, "tokens/typography/scale/label/$value/fontFamily"),
            json::Value("{typography.family.mono}"));
  EXPECT_EQ(at(d, "tokens/typography/scale/display/$value/lineHeight"), json::Value(1.05));
  // The spacing steps "0" to "8" are object keys, found through at like any name.
  expect_tokens(at(d, "tokens/dimension/space"), "dimension",
                {"0", "1", "2", "3", "4", "5", "6", "7", "8"});
  EXPECT_EQ(at(d, "tokens/dimension/space/8/$value"), json::Value("96px"));
  expect_tokens(at(d, "tokens/dimension/radius"), "dimension", {"none", "sm", "md", "lg", "full"});
  expect_tokens(at(d, "tokens/dimension/border-width"), "dimension", {"sm", "md"});
  expect_tokens(at(d, "tokens/duration"), "duration", {"fast", "normal", "slow"});
  expect_tokens(at(d, "tokens/cubicBezier"), "cubicBezier", {"ease-out"});
  // The curve's value is a four-number array.
  EXPECT_EQ(at(d, "tokens/cubicBezier/ease-out/$value"), json::Value(json::Array{0.16, 1, 0.3, 1}));

  EXPECT_EQ(keys(at(d, "voice")), (Keys{"personality", "vocabulary", "tone", "examples"}));
  EXPECT_EQ(at(d, "voice/personality").as_array().size(), 7u);
  EXPECT_EQ(at(d, "voice/vocabulary/preferred").as_array().size(), 13u);
  EXPECT_EQ(at(d, "voice/vocabulary/avoid").as_array().size(), 12u);
  EXPECT_EQ(keys(at(d, "voice/tone/default")), (Keys{"formality", "energy", "warmth"}));
  EXPECT_EQ(keys(at(d, "voice/tone/by-surface")),
            (Keys{"web", "email-transactional", "email-marketing", "social-reel", "social-post",
                  "pitch-deck"}));
  EXPECT_EQ(at(d, "voice/examples").as_array().size(), 5u);

  const json::Value& components = at(d, "components");
  EXPECT_EQ(keys(components), (Keys{"button", "hero", "card", "form", "navbar", "footer", "modal",
                                    "badge", "cover", "problem", "ask"}));
  for (const auto& id : keys(components)) {
    SCOPED_TRACE(id);
    // The deck components cover, problem and ask carry no variants, and their other keys keep the
    // same order.
    const bool has_variants = id != "cover" && id != "problem" && id != "ask";
    const Keys expected = has_variants
                              ? Keys{"description", "surfaces", "slots", "variants", "rules"}
                              : Keys{"description", "surfaces", "slots", "rules"};
    EXPECT_EQ(keys(at(components, id)), expected);
  }
  std::vector<json::Value> cover_slots;
  // The cover's slots are compared by id, in order.
  for (const auto& s : at(components, "cover/slots").as_array()) cover_slots.push_back(at(s, "id"));
  EXPECT_EQ(cover_slots,
            (std::vector<json::Value>{"title", "tagline", "value-prop", "raise-label", "subtitle",
                                      "mascot-image", "background-image", "social-links"}));

  EXPECT_EQ(keys(at(d, "examples")), (Keys{"hero", "button", "social-reel"}));
  // Each example list is checked by the id of its first entry.
  EXPECT_EQ(at(d, "examples/hero").as_array()[0].find("id")->as_string(), "zarn-landing-hero");
  EXPECT_EQ(at(d, "examples/button").as_array()[0].find("id")->as_string(), "zarn-primary-cta");
  EXPECT_EQ(keys(at(d, "surfaces")),
            (Keys{"web", "email-marketing", "email-transactional", "pitch-deck", "social-post",
                  "social-story", "social-reel", "print"}));
  // The override's key contains dots; at splits only on '/', so the whole key is one segment.
  EXPECT_EQ(at(d, "surfaces/email-transactional/token-overrides/color.semantic.action"),
            json::Value("{color.brand.eire-black}"));
  EXPECT_EQ(keys(at(d, "assets")), (Keys{"logo", "fonts", "photography", "illustration"}));
  EXPECT_EQ(at(d, "assets/logo/min-size-px"), json::Value(24));

  EXPECT_EQ(keys(at(d, "rules")), (Keys{"claims", "accessibility", "legal", "custom"}));
  EXPECT_EQ(at(d, "rules/claims/must-never").as_array().size(), 7u);
  // Custom rules are compared as id and severity pairs, in order.
  std::vector<std::pair<std::string, std::string>> custom;
  for (const auto& r : at(d, "rules/custom").as_array()) {
    custom.emplace_back(at(r, "id").as_string(), at(r, "severity").as_string());
  }
  EXPECT_EQ(custom,
            (std::vector<std::pair<std::string, std::string>>{{"no-magical", "error"},
                                                              {"name-spelling", "error"},
                                                              {"stripe-comparison", "info"},
                                                              {"no-emoji-rocket", "error"},
                                                              {"voice-not-tool", "warning"},
                                                              {"open-source-framing", "info"}}));

  // The example's meta adds authors and license after the keys the starter's meta has.
  EXPECT_EQ(keys(at(d, "meta")), (Keys{"version", "schemaVersion", "created", "updated", "parent",
                                       "fingerprint", "authors", "license"}));
  EXPECT_EQ(at(d, "meta/authors"), json::Value(json::Array{"Zarn Design Team"}));
  EXPECT_EQ(at(d, "meta/license"), json::Value("CC-BY-SA-4.0"));
}

}  // namespace
}  // namespace zarn::db
