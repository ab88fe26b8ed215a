/*
 * Tests reading and writing a Project as one round trip: each read case parses a text with
 * from_json and compares the compact written form with an expected string. The helpers build
 * inputs by splicing extra members after a fixed block of required members. They build expected
 * outputs by appending to the same members in written order, by default followed by an empty
 * framePositions map. Error cases check the message text and, where given, the reported line and
 * column. The last tests cover kind name lookup and writing a hand-built Project.
 */
#include "zarn/core/project/project.hpp"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "zarn/json/writer.hpp"

namespace zarn::core {
namespace {

// The nine required members, in an order unlike the declaration order.
constexpr std::string_view kRequired =
    R"("updated":"2026-01-02T00:00:00+00:00","schemaVersion":"zarn-project/0.3","id":"p1",)"
    R"("brandId":"b1","name":"Demo","kind":"deck","framework":"react",)"
    R"("directory":"/projects/p1","created":"2026-01-01T00:00:00+00:00")";

// The same members as written: declaration order.
constexpr std::string_view kRequiredOut =
    R"("schemaVersion":"zarn-project/0.3","id":"p1","brandId":"b1","name":"Demo","kind":"deck",)"
    R"("framework":"react","directory":"/projects/p1","created":"2026-01-01T00:00:00+00:00",)"
    R"("updated":"2026-01-02T00:00:00+00:00")";

// The same nine values without names, for the array form; their positions follow the written order
// of kRequiredOut, which is why array_doc() reads back as out().
constexpr std::string_view kRequiredArray =
    R"("zarn-project/0.3","p1","b1","Demo","deck","react","/projects/p1",)"
    R"("2026-01-01T00:00:00+00:00","2026-01-02T00:00:00+00:00")";

// A document holding the required members, then `extra` ("" or starting with ",").
std::string doc(std::string_view extra = "") {
  // The required members come first, so any member in extra is a later member, which the
  // duplicate-member error cases rely on. The result only parses when extra is empty or begins
  // with a comma.
  return "{" + std::string(kRequired) + std::string(extra) + "}";
}
// The written form: the required members, then `rest` (starting with ",").
std::string out(std::string_view rest = R"(,"framePositions":{})") {
  // The default rest is an empty framePositions map because the written form includes that member
  // even when the input has none, as the required-members-only case shows.
  return "{" + std::string(kRequiredOut) + std::string(rest) + "}";
}
// Array form: the nine positional values, then optional framePositions, deck and geometry in that
// order, as the twelve-element case shows. Like doc(), extra starts with a comma.
std::string array_doc(std::string_view extra = "") {
  return "[" + std::string(kRequiredArray) + std::string(extra) + "]";
}
// Replaces only the first occurrence, which is enough to rename or drop one member in a doc() or
// out() string; the failure message names the text that was not found.
std::string replace(std::string text, std::string_view from, std::string_view to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}
// Nests depth empty arrays, e.g. nested(3) is "[[[]]]". As a member value inside the top-level
// object, nested(126) makes 127 levels in all and nested(127) makes 128, the depth the reader
// rejects.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// One round-trip case: name labels failures through SCOPED_TRACE, input goes to from_json, and the
// written form of the result must equal output.
struct ReadCase {
  std::string name;
  std::string input;
  std::string output;  // compact written form on success
};

// The cases show what reading normalises. Members are written in declaration order whatever the
// input order, and a null deck or geometry counts as absent. Integer numbers come back as doubles,
// and an omitted aspectRatio becomes 16:9. Frame names are written in byte order, so B precedes a,
// and a repeated name keeps the later value. Placement defaults to auto, and sizeLocked is written
// only when it holds a boolean.
TEST(ProjectReadTest, ReadsAndWritesBack) {
  const ReadCase cases[] = {
      {"required members only", doc(), out()},
      {"white space around the document", " \n\t" + doc() + " \r\n ", out()},
      {"nulls for deck and geometry", doc(R"(,"deck":null,"geometry":null)"), out()},
      {"empty deck takes its defaults", doc(R"(,"deck":{})"),
       out(R"(,"framePositions":{},"deck":{"aspectRatio":"16:9"})")},
      {"deck with order", doc(R"(,"deck":{"order":["b.html","a.html"],"aspectRatio":"4:3"})"),
       out(R"(,"framePositions":{},"deck":{"aspectRatio":"4:3","order":["b.html","a.html"]})")},
      {"deck with null order", doc(R"(,"deck":{"aspectRatio":"1:1","order":null})"),
       out(R"(,"framePositions":{},"deck":{"aspectRatio":"1:1"})")},
      {"deck in array form", doc(R"(,"deck":["1:1",[]])"),
       out(R"(,"framePositions":{},"deck":{"aspectRatio":"1:1","order":[]})")},
      {"deck as an empty array", doc(R"(,"deck":[])"),
       out(R"(,"framePositions":{},"deck":{"aspectRatio":"16:9"})")},
      {"integer geometry is written as doubles",
       doc(R"(,"geometry":{"width":210,"height":297,"unit":"mm"})"),
       out(R"(,"framePositions":{},"geometry":{"width":210.0,"height":297.0,"unit":"mm"})")},
      {"integer -0 is held as the float -0.0",
       doc(R"(,"geometry":{"width":-0,"height":18446744073709551616,"unit":"px"})"),
       out(R"(,"framePositions":{},)"
           R"("geometry":{"width":-0.0,"height":1.8446744073709552e19,"unit":"px"})")},
      {"geometry in array form with enum object", doc(R"(,"geometry":[1e2,-0.5,{"in":null}])"),
       out(R"(,"framePositions":{},"geometry":{"width":100.0,"height":-0.5,"unit":"in"})")},
      {"frames in byte order, a repeated name keeps the later value",
       doc(R"(,"framePositions":{"a":{"x":1,"y":2,"w":3,"h":4},)"
           R"("B":{"h":1,"w":1,"y":0,"x":-3.25,"placement":"user","sizeLocked":true},)"
           R"("a":{"x":5,"y":6,"w":7,"h":8,"sizeLocked":null,"placement":"auto"}})"),
       out(R"(,"framePositions":{"B":{"x":-3.25,"y":0.0,"w":1.0,"h":1.0,"placement":"user",)"
           R"("sizeLocked":true},"a":{"x":5.0,"y":6.0,"w":7.0,"h":8.0,"placement":"auto"}})")},
      {"frames in array form",
       doc(R"(,"framePositions":{"f":[1,2,3,4],"g":[1,2,3,4,{"user":null},false]})"),
       out(R"(,"framePositions":{"f":{"x":1.0,"y":2.0,"w":3.0,"h":4.0,"placement":"auto"},)"
           R"("g":{"x":1.0,"y":2.0,"w":3.0,"h":4.0,"placement":"user","sizeLocked":false}})")},
      {"kind and framework as single-member objects",
       replace(replace(doc(), R"("kind":"deck")", R"("kind":{"video":null})"),
               R"("framework":"react")", R"("framework": { "react" : null })"),
       replace(out(), R"("kind":"deck")", R"("kind":"video")")},
      {"unknown members are dropped, whatever they hold",
       doc(R"(,"brand_id":"x","extra":{"a":[1,{"b":null}],"c":"\u00e9"},"n":-1.5e300)"), out()},
      {"127 levels inside an unknown member", doc(R"(,"deep":)" + nested(126)), out()},
      {"array form with nine elements", array_doc(), out()},
      {"array form with twelve elements",
       array_doc(R"(,{"s":[0,0,1,1]},{"aspectRatio":"9:16"},[8.5,11,"in"])"),
       out(R"(,"framePositions":{"s":{"x":0.0,"y":0.0,"w":1.0,"h":1.0,"placement":"auto"}},)"
           R"("deck":{"aspectRatio":"9:16"},"geometry":{"width":8.5,"height":11.0,"unit":"in"})")},
      {"array form with null deck and geometry", array_doc(",{},null,null"), out()},
  };
  // ASSERT_TRUE returns from the whole test function, so a read that fails ends the remaining
  // cases too; the streamed error text includes its position.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto project = Project::from_json(c.input);
    ASSERT_TRUE(project.has_value()) << project.error().to_string();
    EXPECT_EQ(json::to_compact(project->to_json()), c.output);
  }
}

// Checks the typed fields rather than the written form. The initializer shows field order x, y, w,
// h, placement, sizeLocked. An integer 2 equals the double 2, placement defaults to kAuto,
// sizeLocked false is held, and a deck with only order gets aspect ratio 16:9.
TEST(ProjectReadTest, ReadsTypedMembers) {
  auto project = Project::from_json(
      doc(R"(,"framePositions":{"f":{"x":1.5,"y":2,"w":3,"h":4,"sizeLocked":false}},)"
          R"("deck":{"order":["1-a.html"]},"geometry":{"width":1,"height":2,"unit":"px"})"));
  ASSERT_TRUE(project.has_value()) << project.error().to_string();
  EXPECT_EQ(project->schema_version, "zarn-project/0.3");
  EXPECT_EQ(project->kind, ProjectKind::kDeck);
  EXPECT_EQ(project->directory, "/projects/p1");
  EXPECT_EQ(project->frame_positions.at("f"),
            (FramePosition{1.5, 2, 3, 4, Placement::kAuto, false}));
  EXPECT_EQ(project->deck, (DeckConfig{"16:9", std::vector<std::string>{"1-a.html"}}));
  EXPECT_EQ(project->geometry, (Geometry{1, 2, GeometryUnit::kPx}));
}

struct ErrorCase {
  std::string name;
  std::string input;
  std::string message;
  // When non-empty, this must match what to_string appends after " at "; an empty string means
  // only the message is checked.
  std::string position;  // "line L column C" when the case pins it
};

// The expectations show the reader's checks. Missing required members are reported in declaration
// order once the object ends, and a repeated member fails at its second occurrence. Arrays longer
// than their record fail with trailing characters at the extra element, and shorter ones fail with
// invalid length. Kind accepts only a string or a one-member object whose value is null; other
// shapes give a plain "expected value".
TEST(ProjectReadTest, Errors) {
  const std::string kind_list = "one of `ui`, `deck`, `brochure`, `video`, `social`";
  const ErrorCase cases[] = {
      // The document as a whole.
      {"empty object", "{}", "missing field `schemaVersion`", "line 1 column 2"},
      {"empty text", "", "EOF while parsing a value", "line 1 column 0"},
      {"blank text", " \n ", "EOF while parsing a value", "line 2 column 1"},
      {"a number", "5", "invalid type: integer `5`, expected struct Project", "line 1 column 1"},
      {"a string", R"("p")", R"(invalid type: string "p", expected struct Project)", ""},
      {"null", "null", "invalid type: null, expected struct Project", ""},
      {"not JSON", "x", "expected value", "line 1 column 1"},
      {"trailing text", doc() + " x", "trailing characters", ""},
      {"trailing second document", doc() + "{}", "trailing characters", ""},
      {"cut short", doc().substr(0, 40), "EOF while parsing a string", ""},
      // Required and repeated members.
      {"brand_id is not brandId", replace(doc(), R"("brandId")", R"("brand_id")"),
       "missing field `brandId`", ""},
      {"first missing in table order", R"({"framework":"react","updated":"u","directory":"d"})",
       "missing field `schemaVersion`", ""},
      {"missing name reported after the closing brace",
       replace(replace(doc(), R"("name":"Demo",)", ""), "}", "\n\n}"), "missing field `name`",
       "line 3 column 1"},
      {"two ids", R"({"id":"a","id":"a"})", "duplicate field `id`", "line 1 column 14"},
      {"two framePositions", doc(R"(,"framePositions":{},"framePositions":{})"),
       "duplicate field `framePositions`", ""},
      {"two decks", doc(R"(,"deck":null,"deck":null)"), "duplicate field `deck`", ""},
      {"two geometries", doc(R"(,"geometry":null,"geometry":null)"), "duplicate field `geometry`",
       ""},
      // Member types.
      {"null text", R"({"schemaVersion":null})", "invalid type: null, expected a string",
       "line 1 column 21"},
      {"numeric id", R"({"schemaVersion":"s","id":5})",
       "invalid type: integer `5`, expected a string", ""},
      {"framePositions null", doc(R"(,"framePositions":null)"),
       "invalid type: null, expected a map", ""},
      {"framePositions array", doc(R"(,"framePositions":[])"),
       "invalid type: sequence, expected a map", ""},
      {"frame not a record", doc(R"(,"framePositions":{"f":true})"),
       "invalid type: boolean `true`, expected struct FramePosition", ""},
      {"frame coordinate as text", doc(R"(,"framePositions":{"f":{"x":"1"}})"),
       R"(invalid type: string "1", expected f64)", ""},
      {"frame missing h", doc(R"(,"framePositions":{"f":{"x":1,"y":1,"w":1}})"),
       "missing field `h`", ""},
      {"frame duplicate x", doc(R"(,"framePositions":{"f":{"x":1,"x":1}})"), "duplicate field `x`",
       ""},
      {"short frame array", doc(R"(,"framePositions":{"f":[1,2,3]})"),
       "invalid length 3, expected struct FramePosition with 6 elements", ""},
      {"long frame array", doc(R"(,"framePositions":{"f":[1,2,3,4,"auto",true,0]})"),
       "trailing characters", ""},
      {"null placement",
       doc(R"(,"framePositions":{"f":{"x":1,"y":1,"w":1,"h":1,"placement":null}})"),
       "expected value", ""},
      {"sizeLocked as text",
       doc(R"(,"framePositions":{"f":{"x":1,"y":1,"w":1,"h":1,"sizeLocked":"yes"}})"),
       R"(invalid type: string "yes", expected a boolean)", ""},
      {"deck not a record", doc(R"(,"deck":5)"),
       "invalid type: integer `5`, expected struct DeckConfig", ""},
      {"deck null aspect ratio", doc(R"(,"deck":{"aspectRatio":null})"),
       "invalid type: null, expected a string", ""},
      {"deck order not a list", doc(R"(,"deck":{"order":"a.html"})"),
       R"(invalid type: string "a.html", expected a sequence)", ""},
      {"deck order of numbers", doc(R"(,"deck":{"order":[1]})"),
       "invalid type: integer `1`, expected a string", ""},
      {"long deck array", doc(R"(,"deck":["16:9",null,1])"), "trailing characters", ""},
      {"geometry missing unit", doc(R"(,"geometry":{"width":1,"height":1})"),
       "missing field `unit`", ""},
      {"short geometry array", doc(R"(,"geometry":[1,2])"),
       "invalid length 2, expected struct Geometry with 3 elements", ""},
      {"geometry out of range", doc(R"(,"geometry":{"width":1e400,"height":1,"unit":"px"})"),
       "number out of range", ""},
      {"geometry string", doc(R"(,"geometry":"a4")"),
       R"(invalid type: string "a4", expected struct Geometry)", ""},
      // Enumerations.
      {"kind in capitals", R"({"kind":"UI"})", "unknown variant `UI`, expected " + kind_list,
       "line 1 column 12"},
      {"kind as object with unknown name", R"({"kind":{"slides":null}})",
       "unknown variant `slides`, expected " + kind_list, ""},
      {"kind with a value", R"({"kind":{"deck":1}})", "invalid type: integer `1`, expected unit",
       ""},
      {"kind with an object value", R"({"kind":{"deck":{}}})", "invalid type: map, expected unit",
       ""},
      {"kind with two members", R"({"kind":{"deck":null,"ui":null}})", "expected value", ""},
      {"kind as empty object", R"({"kind":{}})", "expected value", ""},
      {"kind as number", R"({"kind":5})", "expected value", "line 1 column 9"},
      {"kind as null", R"({"kind":null})", "expected value", ""},
      {"kind as array", R"({"kind":["deck"]})", "expected value", ""},
      {"framework", R"({"framework":"vue"})", "unknown variant `vue`, expected `react`", ""},
      {"placement", doc(R"(,"framePositions":{"f":{"placement":"manual"}})"),
       "unknown variant `manual`, expected `auto` or `user`", ""},
      {"unit", doc(R"(,"geometry":{"unit":"cm"})"),
       "unknown variant `cm`, expected one of `px`, `mm`, `in`", ""},
      // Array form.
      {"eight elements", R"(["s","i","b","n","ui","react","d","c"])",
       "invalid length 8, expected struct Project with 12 elements", ""},
      {"empty array", "[]", "invalid length 0, expected struct Project with 12 elements", ""},
      {"thirteen elements", array_doc(",{},null,null,1"), "trailing characters", ""},
      {"trailing comma after twelve", array_doc(",{},null,null,"), "trailing comma", ""},
      // Nesting.
      {"128 levels inside an unknown member", doc(R"(,"deep":)" + nested(127)),
       "recursion limit exceeded", ""},
  };
  // The message after ASSERT_FALSE is evaluated only when the assertion fails, that is when a
  // value was read, so dereferencing project there shows what was unexpectedly accepted.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto project = Project::from_json(c.input);
    ASSERT_FALSE(project.has_value()) << json::to_compact(project->to_json());
    EXPECT_EQ(project.error().message, c.message) << project.error().to_string();
    EXPECT_NE(project.error().line, 0u);
    if (!c.position.empty()) {
      EXPECT_EQ(project.error().to_string(), c.message + " at " + c.position);
    }
  }
}

// Each kind round-trips through from_variant_name and serialize_kind. serialize_kind adds a kind
// member to an existing object, here written after id. The rejected names show that matching is
// exact and case-sensitive with no trimming, and that without a position to_string is just the
// message.
TEST(ProjectKindTest, VariantNames) {
  const std::pair<ProjectKind, const char*> kinds[] = {{ProjectKind::kUi, "ui"},
                                                       {ProjectKind::kDeck, "deck"},
                                                       {ProjectKind::kBrochure, "brochure"},
                                                       {ProjectKind::kVideo, "video"},
                                                       {ProjectKind::kSocial, "social"}};
  for (const auto& [kind, name] : kinds) {
    SCOPED_TRACE(name);
    auto read = from_variant_name(name);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, kind);
    json::Object row{{"id", json::Value("p")}};
    Project::serialize_kind(row, kind);
    EXPECT_EQ(json::to_compact(json::Value(std::move(row))),
              std::string(R"({"id":"p","kind":")") + name + "\"}");
  }
  for (const char* bad : {"Deck", "", " ui", "UI"}) {
    SCOPED_TRACE(bad);
    auto read = from_variant_name(bad);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().to_string(),
              std::string("unknown variant `") + bad +
                  "`, expected one of `ui`, `deck`, `brochure`, `video`, `social`");
    EXPECT_EQ(read.error().line, 0u);
  }
}

// Built by hand rather than read, so it pins number formatting: 0.1, 1e16 and 1e-7 keep their
// short forms, and -0.0 keeps its sign. 1e15 is written in full with .0, and 0.00001 in plain
// decimals. The unassigned framework is written with its default, and an empty directory and an
// empty order list are both kept.
TEST(ProjectWriteTest, WritesEveryMemberInOrder) {
  Project p;
  p.schema_version = "v";
  p.id = "i";
  p.brand_id = "b";
  p.name = "n";
  p.kind = ProjectKind::kSocial;
  p.directory = "";
  p.created = "c";
  p.updated = "u";
  p.frame_positions["z"] = {0.1, 1e16, -0.0, 1e-7, Placement::kUser, true};
  p.deck = DeckConfig{"1:1", std::vector<std::string>{}};
  p.geometry = Geometry{1000000000000000.0, 0.00001, GeometryUnit::kPx};
  EXPECT_EQ(json::to_compact(p.to_json()),
            R"({"schemaVersion":"v","id":"i","brandId":"b","name":"n","kind":"social",)"
            R"("framework":"react","directory":"","created":"c","updated":"u",)"
            R"("framePositions":{"z":{"x":0.1,"y":1e16,"w":-0.0,"h":1e-7,"placement":"user",)"
            R"("sizeLocked":true}},"deck":{"aspectRatio":"1:1","order":[]},)"
            R"("geometry":{"width":1000000000000000.0,"height":0.00001,"unit":"px"}})");
}

}  // namespace
}  // namespace zarn::core
