// Project::from_json: the stored text is read value by value, so that every error names the
// line and column where reading stopped. Each record is described by a table of its members in
// declaration order; the same table drives the object form (by name) and the array form (by
// position).

#include <array>
#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "project/variant_names.hpp"
#include "zarn/core/project/project.hpp"
#include "zarn/json/decode.hpp"
#include "zarn/json/text_reader.hpp"

namespace zarn::core {

namespace {

using json::read_member;
using json::read_optional;
using json::TextField;
using json::TextReader;
using Status = std::expected<void, json::Error>;

// Stored documents reject a key given twice and stop at the first element past the table.
constexpr json::RecordRules kStoredRules{json::RepeatedKey::kDuplicateField,
                                         json::LongArray::kTrailingCharacters};

// A record of the stored document: the type its errors name, and its members.
template <class T, std::size_t N>
struct StoredRecord {
  using Type = T;
  std::string_view type;
  std::array<TextField<T>, N> fields;
};

// Reads the record that `kRecord` describes; a member reader for the records nested in others.
template <const auto& kRecord>
Status read_stored(TextReader& r, typename std::remove_cvref_t<decltype(kRecord)>::Type& out) {
  return json::read_record(r, kRecord.type, kRecord.fields, out, kStoredRules);
}

// An enumeration value: "deck", or {"deck": null}. `expected` is the list the unknown-variant
// message gives.
template <class E, std::size_t N>
std::expected<E, json::Error> read_variant(TextReader& r,
                                           const std::array<std::string_view, N>& names,
                                           std::string_view expected) {
  switch (r.peek()) {
    case TextReader::Kind::kString: {
      auto name = r.read_string();
      if (!name) return std::unexpected(std::move(name.error()));
      if (auto i = find_variant(names, *name)) return static_cast<E>(*i);
      return std::unexpected(r.error(json::unknown_variant(*name, expected)));
    }
    case TextReader::Kind::kObject: {
      if (auto s = r.begin_object("enum"); !s) return std::unexpected(std::move(s.error()));
      auto name = r.next_key();
      if (!name) return std::unexpected(std::move(name.error()));
      if (!*name) return std::unexpected(r.error("expected value"));
      const auto i = find_variant(names, **name);
      if (!i) return std::unexpected(r.error(json::unknown_variant(**name, expected)));
      if (auto s = r.read_null("unit"); !s) return std::unexpected(std::move(s.error()));
      // A variant object holds exactly one member: whatever follows its value but the closing
      // brace is reported where it stands.
      if (auto e = r.end_object("expected value"); !e) return std::unexpected(std::move(e.error()));
      return static_cast<E>(*i);
    }
    default:
      return std::unexpected(r.error_at_value("expected value"));
  }
}

// Stores a value read in `out`, or passes the reading error on.
template <class T, class U>
Status store(std::expected<U, json::Error> read, T& out) {
  if (!read) return std::unexpected(std::move(read.error()));
  out = std::move(*read);
  return {};
}

Status read_text(TextReader& r, std::string& out) { return store(r.read_string(), out); }

Status read_f64(TextReader& r, double& out) { return store(r.read_double(), out); }

Status read_flag(TextReader& r, bool& out) { return store(r.read_bool(), out); }

template <class E, const auto& kNames, const std::string_view& kExpected>
Status read_enum(TextReader& r, E& out) {
  return store(read_variant<E>(r, kNames, kExpected), out);
}

// --- FramePosition --------------------------------------------------------------------------

constexpr StoredRecord<FramePosition, 6> kFrame{
    "FramePosition",
    {{
        {"x", true, read_member<&FramePosition::x, read_f64>},
        {"y", true, read_member<&FramePosition::y, read_f64>},
        {"w", true, read_member<&FramePosition::w, read_f64>},
        {"h", true, read_member<&FramePosition::h, read_f64>},
        {"placement", false,
         read_member<&FramePosition::placement,
                     read_enum<Placement, kPlacementNames, kPlacementExpected>>},
        {"sizeLocked", false, read_member<&FramePosition::size_locked, read_optional<read_flag>>},
    }}};

Status read_frames(TextReader& r, std::map<std::string, FramePosition>& frames) {
  if (auto s = r.begin_object("a map"); !s) return s;
  for (;;) {
    auto key = r.next_key();
    if (!key) return std::unexpected(std::move(key.error()));
    if (!*key) return {};
    FramePosition frame;
    if (auto s = read_stored<kFrame>(r, frame); !s) return s;
    // A name seen again replaces the earlier frame.
    frames.insert_or_assign(std::move(**key), frame);
  }
}

// --- DeckConfig -----------------------------------------------------------------------------

Status read_names(TextReader& r, std::vector<std::string>& names) {
  if (auto s = r.begin_array("a sequence"); !s) return s;
  for (;;) {
    auto more = r.next_element();
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) return {};
    auto name = r.read_string();
    if (!name) return std::unexpected(std::move(name.error()));
    names.push_back(std::move(*name));
  }
}

constexpr StoredRecord<DeckConfig, 2> kDeck{
    "DeckConfig",
    {{
        {"aspectRatio", false, read_member<&DeckConfig::aspect_ratio, read_text>},
        {"order", false, read_member<&DeckConfig::order, read_optional<read_names>>},
    }}};

// --- Geometry -------------------------------------------------------------------------------

constexpr StoredRecord<Geometry, 3> kGeometry{
    "Geometry",
    {{
        {"width", true, read_member<&Geometry::width, read_f64>},
        {"height", true, read_member<&Geometry::height, read_f64>},
        {"unit", true,
         read_member<&Geometry::unit,
                     read_enum<GeometryUnit, kGeometryUnitNames, kGeometryUnitExpected>>},
    }}};

// --- Project --------------------------------------------------------------------------------

constexpr StoredRecord<Project, 12> kProject{
    "Project",
    {{
        {"schemaVersion", true, read_member<&Project::schema_version, read_text>},
        {"id", true, read_member<&Project::id, read_text>},
        {"brandId", true, read_member<&Project::brand_id, read_text>},
        {"name", true, read_member<&Project::name, read_text>},
        {"kind", true,
         read_member<&Project::kind,
                     read_enum<ProjectKind, kProjectKindNames, kProjectKindExpected>>},
        {"framework", true,
         read_member<&Project::framework,
                     read_enum<Framework, kFrameworkNames, kFrameworkExpected>>},
        {"directory", true, read_member<&Project::directory, read_text>},
        {"created", true, read_member<&Project::created, read_text>},
        {"updated", true, read_member<&Project::updated, read_text>},
        {"framePositions", false, read_member<&Project::frame_positions, read_frames>},
        {"deck", false, read_member<&Project::deck, read_optional<read_stored<kDeck>>>},
        {"geometry", false, read_member<&Project::geometry, read_optional<read_stored<kGeometry>>>},
    }}};

}  // namespace

std::expected<Project, json::Error> Project::from_json(std::string_view text) {
  TextReader r(text);
  Project project;
  if (auto s = read_stored<kProject>(r, project); !s) {
    return std::unexpected(std::move(s.error()));
  }
  if (auto s = r.finish(); !s) return std::unexpected(std::move(s.error()));
  return project;
}

}  // namespace zarn::core
