/*
 * Tests MigrationChain: create accepts only steps linked one after another from the base version,
 * and upgrade runs the steps from the document's version onward. Upgrade rewrites schemaVersion in
 * the document and in a meta object. The built-in chain has no steps and accepts only the base
 * version. read_brand_document is checked to keep parse errors apart from upgrade errors.
 */
#include "zarn/core/brand/migration.hpp"

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "zarn/json/reader.hpp"
#include "zarn/json/writer.hpp"

namespace zarn::core {
namespace {

// A step that changes nothing, for tests that only look at versions.
MigrationStep noop_step(std::string from, std::string to) {
  return {std::move(from), std::move(to),
          [](json::Value&) -> std::expected<void, std::string> { return {}; }};
}

// A text that fails to parse fails the test and gives a default Value, so the case still runs and
// reports its own failure too.
json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? std::move(*v) : json::Value();
}

// --- chain validation -----------------------------------------------------------------------

struct ChainCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> steps;
  // Empty when the chain is valid; otherwise the error's debug form.
  std::string error;
  // The expected current_version; read only for valid chains.
  std::string current;
};

TEST(MigrationChainTest, ValidatesSteps) {
  // The cases cover the empty chain, which stays at the base; continuity from the base and between
  // steps; self-loops wherever they occur; and byte-wise version comparison. Each error names the
  // failing step's index.
  const ChainCase cases[] = {
      {"empty", {}, "", "zarn-brand/0.1"},
      {"one step", {{"zarn-brand/0.1", "zarn-brand/0.2"}}, "", "zarn-brand/0.2"},
      {"two steps",
       {{"zarn-brand/0.1", "zarn-brand/0.2"}, {"zarn-brand/0.2", "zarn-brand/1.0"}},
       "",
       "zarn-brand/1.0"},
      {"self loop at the base",
       {{"zarn-brand/0.1", "zarn-brand/0.1"}},
       R"(SelfLoop { version: "zarn-brand/0.1", index: 0 })",
       ""},
      // The self-loop test comes first, although the step does not start at the base either.
      {"self loop off the chain", {{"x", "x"}}, R"(SelfLoop { version: "x", index: 0 })", ""},
      {"first step off the base",
       {{"zarn-brand/0.0", "zarn-brand/0.1"}},
       R"(Discontinuous { expected: "zarn-brand/0.1", found: "zarn-brand/0.0", index: 0 })",
       ""},
      {"gap after a step",
       {{"zarn-brand/0.1", "zarn-brand/0.2"}, {"zarn-brand/0.3", "zarn-brand/0.4"}},
       R"(Discontinuous { expected: "zarn-brand/0.2", found: "zarn-brand/0.3", index: 1 })",
       ""},
      {"self loop later",
       {{"zarn-brand/0.1", "zarn-brand/0.2"}, {"zarn-brand/0.2", "zarn-brand/0.2"}},
       R"(SelfLoop { version: "zarn-brand/0.2", index: 1 })",
       ""},
      // Versions compare byte for byte.
      {"case differs",
       {{"Zarn-brand/0.1", "zarn-brand/0.2"}},
       R"(Discontinuous { expected: "zarn-brand/0.1", found: "Zarn-brand/0.1", index: 0 })",
       ""},
  };
  // Each case turns its version pairs into no-op steps before calling create.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<MigrationStep> steps;
    for (const auto& [from, to] : c.steps) steps.push_back(noop_step(from, to));
    auto chain = MigrationChain::create(std::move(steps));
    if (c.error.empty()) {
      // The streamed debug text is evaluated only when the assertion fails, which is when chain
      // holds an error.
      ASSERT_TRUE(chain.has_value()) << chain.error().debug();
      EXPECT_EQ(chain->current_version(), c.current);
      // The base is fixed by create, whatever the steps are.
      EXPECT_EQ(chain->base(), "zarn-brand/0.1");
      EXPECT_EQ(chain->steps().size(), c.steps.size());
    } else {
      ASSERT_FALSE(chain.has_value());
      EXPECT_EQ(chain.error().debug(), c.error);
    }
  }
}

TEST(MigrationChainTest, ChainErrorMessages) {
  // message is the human-readable form; debug, checked above, is the structured one.
  EXPECT_EQ((ChainError{ChainError::SelfLoop{"a", 0}}.message()),
            R"(migration step 0 goes from "a" to itself)");
  EXPECT_EQ((ChainError{ChainError::Discontinuous{"b", "c", 1}}.message()),
            R"(migration step 1 starts at "c", expected "b")");
}

// build_chain_or_abort panics with the debug form of the create error; the pattern escapes its
// braces.
TEST(MigrationChainDeathTest, BrokenBuiltInListAborts) {
  std::vector<MigrationStep> steps;
  steps.push_back(noop_step("zarn-brand/0.1", "zarn-brand/0.2"));
  steps.push_back(noop_step("zarn-brand/0.9", "zarn-brand/1.0"));
  EXPECT_DEATH((void)build_chain_or_abort(std::move(steps)),
               "invalid brand migration chain: Discontinuous \\{ expected: "
               "\"zarn-brand/0.2\", found: \"zarn-brand/0.9\", index: 1 \\}");
}

// --- upgrade with a two-step test chain -----------------------------------------------------

// 0.1 -> 0.2 renames "colour" to "color"; 0.2 -> 0.3 records its run in "log" and fails when
// the document holds "fail". Both append to "trail" so the order of application shows.
MigrationChain test_chain() {
  // Both steps treat the document as an object; every case below that reaches a step passes one.
  std::vector<MigrationStep> steps;
  steps.push_back({"zarn-brand/0.1", "zarn-brand/0.2",
                   [](json::Value& doc) -> std::expected<void, std::string> {
                     json::Object& o = doc.as_object();
                     if (json::Value* c = o.find("colour")) {
                       json::Value moved = std::move(*c);
                       o.erase("colour");
                       o.set("color", std::move(moved));
                     }
                     o.set("trail",
                           json::Value(std::string(
                               (o.find("trail") ? o.find("trail")->as_string() : "") + "1")));
                     return {};
                   }});
  steps.push_back({"zarn-brand/0.2", "zarn-brand/0.3",
                   [](json::Value& doc) -> std::expected<void, std::string> {
                     json::Object& o = doc.as_object();
                     // Checked before trail is set, so the failure leaves no mark from this step.
                     if (o.contains("fail"))
                       return std::unexpected(std::string("no \"fail\" here"));
                     o.set("trail",
                           json::Value(std::string(
                               (o.find("trail") ? o.find("trail")->as_string() : "") + "2")));
                     return {};
                   }});
  // Valid because the steps run 0.1 to 0.2 to 0.3, which makes 0.3 the current version.
  auto chain = MigrationChain::create(std::move(steps));
  EXPECT_TRUE(chain.has_value());
  return std::move(*chain);
}

struct UpgradeCase {
  const char* name;
  const char* input;
  // Compact output on success, or the error message.
  const char* output;
  // Selects whether output is compared with the compact result or with the error message.
  bool ok;
};

TEST(MigrationChainTest, Upgrade) {
  // The outputs show set's ordering: schemaVersion keeps its place, while a renamed color, a new
  // trail and a missing meta schemaVersion go last. A document already at 0.3 comes back
  // untouched, meta included. Only the top-level schemaVersion picks the starting step.
  const UpgradeCase cases[] = {
      {"from the base runs both steps in order",
       R"({"schemaVersion":"zarn-brand/0.1","colour":"red","meta":{"schemaVersion":"zarn-brand/0.1","x":1}})",
       R"({"schemaVersion":"zarn-brand/0.3","meta":{"schemaVersion":"zarn-brand/0.3","x":1},"color":"red","trail":"12"})",
       true},
      {"from the middle runs the last step only",
       R"({"a":1,"schemaVersion":"zarn-brand/0.2","b":2})",
       R"({"a":1,"schemaVersion":"zarn-brand/0.3","b":2,"trail":"2"})", true},
      {"at the current version the document is unchanged",
       R"({"schemaVersion":"zarn-brand/0.3","meta":{"schemaVersion":"old"}})",
       R"({"schemaVersion":"zarn-brand/0.3","meta":{"schemaVersion":"old"}})", true},
      {"meta without schemaVersion gets one, last",
       R"({"meta":{"a":true},"schemaVersion":"zarn-brand/0.2"})",
       R"({"meta":{"a":true,"schemaVersion":"zarn-brand/0.3"},"schemaVersion":"zarn-brand/0.3","trail":"2"})",
       true},
      {"meta that is not an object is left alone",
       R"({"schemaVersion":"zarn-brand/0.2","meta":[1]})",
       R"({"schemaVersion":"zarn-brand/0.3","meta":[1],"trail":"2"})", true},
      {"meta's own copy does not decide",
       R"({"schemaVersion":"zarn-brand/0.2","meta":{"schemaVersion":"zarn-brand/0.3"}})",
       R"({"schemaVersion":"zarn-brand/0.3","meta":{"schemaVersion":"zarn-brand/0.3"},"trail":"2"})",
       true},
      {"a failing step names its versions and reason",
       R"({"schemaVersion":"zarn-brand/0.1","fail":1})",
       R"(migration "zarn-brand/0.2" -> "zarn-brand/0.3" failed: no "fail" here)", false},
      {"unknown version", R"({"schemaVersion":"zarn-brand/9"})",
       R"(unknown schema version "zarn-brand/9"; this build understands "zarn-brand/0.3")", false},
      {"unknown version is quoted and escaped",
       R"({"schemaVersion":"a\"b\\c\nd\te\u001bf\u0000g\u007fh\u0085é"})",
       R"(unknown schema version "a\"b\\c\nd\te\u{1b}f\0g\u{7f}h\u{85}é"; this build understands "zarn-brand/0.3")",
       false},
      {"versions compare byte for byte", R"({"schemaVersion":"zarn-brand/0.3 "})",
       R"(unknown schema version "zarn-brand/0.3 "; this build understands "zarn-brand/0.3")",
       false},
      {"not an object", "[]", "document has no schemaVersion", false},
      {"no schemaVersion", R"({"meta":{"schemaVersion":"zarn-brand/0.3"}})",
       "document has no schemaVersion", false},
      {"null schemaVersion", R"({"schemaVersion":null})", "document has no schemaVersion", false},
      {"numeric schemaVersion", R"({"schemaVersion":1})", "document has no schemaVersion", false},
  };
  // One chain serves all cases; upgrade is const and leaves it unchanged.
  const MigrationChain chain = test_chain();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // parse runs per case, so upgrade gets a fresh document by value each time.
    auto result = chain.upgrade(parse(c.input));
    if (c.ok) {
      ASSERT_TRUE(result.has_value()) << result.error().message();
      // Compared in compact form, so member order is part of what is checked.
      EXPECT_EQ(json::to_compact(*result), c.output);
    } else {
      // The streamed result is built only when the assertion fails, that is, when result holds a
      // value.
      ASSERT_FALSE(result.has_value()) << json::to_compact(*result);
      EXPECT_EQ(result.error().message(), c.output);
    }
  }
}

// The step leaves an array, so upgrade skips the version rewrite and returns [1] as the step left
// it.
TEST(MigrationChainTest, StepThatReplacesTheDocumentIsNotRewritten) {
  std::vector<MigrationStep> steps;
  steps.push_back({"zarn-brand/0.1", "zarn-brand/0.2",
                   [](json::Value& doc) -> std::expected<void, std::string> {
                     // Replaces the whole object with [1], dropping its schemaVersion.
                     doc = json::Value(json::Array{json::Value(1)});
                     return {};
                   }});
  auto chain = MigrationChain::create(std::move(steps));
  ASSERT_TRUE(chain.has_value());
  auto result = chain->upgrade(parse(R"({"schemaVersion":"zarn-brand/0.1"})"));
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(json::to_compact(*result), "[1]");
}

// --- the built-in chain ---------------------------------------------------------------------

TEST(BuiltInChainTest, Behaviour) {
  const MigrationChain& chain = migration_chain();
  // The same object on each call, because the static is built once.
  EXPECT_EQ(&chain, &migration_chain());
  // With no built-in steps, the current version is the base.
  EXPECT_EQ(chain.current_version(), "zarn-brand/0.1");

  const char* unchanged =
      R"({"$schema":"s","schemaVersion":"zarn-brand/0.1","meta":{"schemaVersion":"zarn-brand/9.9"}})";
  // At the current version upgrade returns the document as given, so meta's differing version and
  // the member order both survive.
  auto same = chain.upgrade(parse(unchanged));
  ASSERT_TRUE(same.has_value());
  EXPECT_EQ(json::to_compact(*same), unchanged);

  // Any other version, the empty string included, is unknown. A document that is not an object, or
  // that lacks a string schemaVersion, counts as having none.
  const std::pair<const char*, const char*> failures[] = {
      {R"({"schemaVersion":"zarn-brand/0.2"})",
       R"(unknown schema version "zarn-brand/0.2"; this build understands "zarn-brand/0.1")"},
      {R"({"schemaVersion":""})",
       R"(unknown schema version ""; this build understands "zarn-brand/0.1")"},
      {"[]", "document has no schemaVersion"},
      {"{}", "document has no schemaVersion"},
      {R"({"schemaVersion":null})", "document has no schemaVersion"},
      {R"("zarn-brand/0.1")", "document has no schemaVersion"},
  };
  for (const auto& [input, message] : failures) {
    SCOPED_TRACE(input);
    auto result = chain.upgrade(parse(input));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), message);
  }
  auto unknown = chain.upgrade(parse(R"({"schemaVersion":"zarn-brand/0.2"})"));
  ASSERT_FALSE(unknown.has_value());
  // Besides the message, the error carries the found and known versions as fields.
  const auto* fields = std::get_if<BrandMigrationError::UnknownVersion>(&unknown.error().kind);
  ASSERT_NE(fields, nullptr);
  EXPECT_EQ(fields->found, "zarn-brand/0.2");
  EXPECT_EQ(fields->known, "zarn-brand/0.1");
}

// A stored document's text: parsed, then upgraded; each failure says which of the two it is.
TEST(ReadBrandDocumentTest, ParsesThenUpgrades) {
  const std::string kept = R"({"schemaVersion":"zarn-brand/0.1","meta":{"schemaVersion":"x"}})";
  // A document at the current version comes back unchanged, its meta version untouched.
  auto read = read_brand_document(kept);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(json::to_compact(*read), kept);

  auto not_json = read_brand_document(R"({"schemaVersion":"zarn-brand/0.1"} x)");
  ASSERT_FALSE(not_json.has_value());
  // The trailing text after the object fails in json::parse, so the error holds a json::Error
  // rather than a migration error.
  const auto* parse_error = std::get_if<json::Error>(&not_json.error());
  ASSERT_NE(parse_error, nullptr);
  EXPECT_EQ(parse_error->to_string(), "trailing characters at line 1 column 36");

  auto not_upgraded = read_brand_document("[]");
  ASSERT_FALSE(not_upgraded.has_value());
  // "[]" is valid JSON, so this failure comes from upgrade instead.
  const auto* upgrade_error = std::get_if<BrandMigrationError>(&not_upgraded.error());
  ASSERT_NE(upgrade_error, nullptr);
  EXPECT_EQ(upgrade_error->message(), "document has no schemaVersion");
}

}  // namespace
}  // namespace zarn::core
