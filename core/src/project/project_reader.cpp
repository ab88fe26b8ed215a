// Project::from_json: the stored text is read value by value, so that every error names the
// line and column where reading stopped. Each record is described by a table of its members in
// declaration order; the same table drives the object form (by name) and the array form (by
// position).

#include <array>
#include <bitset>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "project/variant_names.hpp"
#include "zarn/core/project/project.hpp"
#include "zarn/json/decode.hpp"
#include "zarn/json/text_reader.hpp"

namespace zarn::core {

namespace {

using json::TextReader;
using Status = std::expected<void, json::Error>;

template <class T>
struct FieldDef {
  std::string_view name;
  bool required;
  Status (*read)(TextReader&, T&);
};

// The number of required members; they always come first in a table, so this is also the
// shortest array form.
template <class T, std::size_t N>
constexpr std::size_t required_count(const std::array<FieldDef<T>, N>& fields) {
  std::size_t n = 0;
  while (n < N && fields[n].required) ++n;
  return n;
}

// Reads one record `type` ("Project") in object or array form into `out`, whose members start
// at their defaults.
//  - object: unknown keys are skipped, a key seen twice is "duplicate field", and after the
//    closing brace the first required member not seen is "missing field";
//  - array: element i is member i; ending before the required members are all there is
//    "invalid length {n}, expected struct {type} with {N} elements"; more than N elements are
//    "trailing characters".
template <class T, std::size_t N>
Status read_record(TextReader& r, std::string_view type, const std::array<FieldDef<T>, N>& fields,
                   T& out) {
  const std::string expected = "struct " + std::string(type);
  if (r.peek() == TextReader::Kind::kArray) {
    if (auto s = r.begin_array(expected); !s) return s;
    for (std::size_t i = 0; i < N; ++i) {
      auto more = r.next_element();
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) {
        if (i < required_count(fields)) {
          return std::unexpected(r.error(
              json::invalid_length(i, expected + " with " + std::to_string(N) + " elements")));
        }
        return {};
      }
      if (auto s = fields[i].read(r, out); !s) return s;
    }
    return r.end_array();
  }

  if (auto s = r.begin_object(expected); !s) return s;
  std::bitset<N> seen;
  for (;;) {
    auto key = r.next_key();
    if (!key) return std::unexpected(std::move(key.error()));
    if (!*key) break;
    std::size_t i = 0;
    while (i < N && fields[i].name != **key) ++i;
    if (i == N) {
      if (auto s = r.skip_value(); !s) return s;
      continue;
    }
    if (seen.test(i)) return std::unexpected(r.error(json::duplicate_field(fields[i].name)));
    seen.set(i);
    if (auto s = fields[i].read(r, out); !s) return s;
  }
  for (std::size_t i = 0; i < N; ++i) {
    if (fields[i].required && !seen.test(i)) {
      return std::unexpected(r.error(json::missing_field(fields[i].name)));
    }
  }
  return {};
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

template <class E, std::size_t N>
Status read_enum(TextReader& r, const std::array<std::string_view, N>& names,
                 std::string_view expected, E& out) {
  return store(read_variant<E>(r, names, expected), out);
}

// A member that may be null: null clears `out`; anything else is read by `read` into a fresh
// value, which replaces `out` once read whole.
template <class T, class Read>
Status read_nullable(TextReader& r, std::optional<T>& out, Read read) {
  auto null = r.take_null();
  if (!null) return std::unexpected(std::move(null.error()));
  if (*null) {
    out.reset();
    return {};
  }
  T value{};
  if (auto s = read(r, value); !s) return s;
  out = std::move(value);
  return {};
}

// --- FramePosition --------------------------------------------------------------------------

Status read_size_locked(TextReader& r, FramePosition& f) {
  return read_nullable(r, f.size_locked, [](TextReader& reader, bool& locked) {
    return store(reader.read_bool(), locked);
  });
}

const std::array<FieldDef<FramePosition>, 6> kFrameFields = {{
    {"x", true, [](TextReader& r, FramePosition& f) { return read_f64(r, f.x); }},
    {"y", true, [](TextReader& r, FramePosition& f) { return read_f64(r, f.y); }},
    {"w", true, [](TextReader& r, FramePosition& f) { return read_f64(r, f.w); }},
    {"h", true, [](TextReader& r, FramePosition& f) { return read_f64(r, f.h); }},
    {"placement", false,
     [](TextReader& r, FramePosition& f) {
       return read_enum(r, kPlacementNames, kPlacementExpected, f.placement);
     }},
    {"sizeLocked", false, read_size_locked},
}};

Status read_frame_positions(TextReader& r, Project& p) {
  if (auto s = r.begin_object("a map"); !s) return s;
  for (;;) {
    auto key = r.next_key();
    if (!key) return std::unexpected(std::move(key.error()));
    if (!*key) return {};
    FramePosition frame;
    if (auto s = read_record(r, "FramePosition", kFrameFields, frame); !s) return s;
    // A name seen again replaces the earlier frame.
    p.frame_positions.insert_or_assign(std::move(**key), frame);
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

Status read_order(TextReader& r, DeckConfig& d) { return read_nullable(r, d.order, read_names); }

const std::array<FieldDef<DeckConfig>, 2> kDeckFields = {{
    {"aspectRatio", false,
     [](TextReader& r, DeckConfig& d) { return read_text(r, d.aspect_ratio); }},
    {"order", false, read_order},
}};

Status read_deck(TextReader& r, Project& p) {
  return read_nullable(r, p.deck, [](TextReader& reader, DeckConfig& deck) {
    return read_record(reader, "DeckConfig", kDeckFields, deck);
  });
}

// --- Geometry -------------------------------------------------------------------------------

const std::array<FieldDef<Geometry>, 3> kGeometryFields = {{
    {"width", true, [](TextReader& r, Geometry& g) { return read_f64(r, g.width); }},
    {"height", true, [](TextReader& r, Geometry& g) { return read_f64(r, g.height); }},
    {"unit", true,
     [](TextReader& r, Geometry& g) {
       return read_enum(r, kGeometryUnitNames, kGeometryUnitExpected, g.unit);
     }},
}};

Status read_geometry(TextReader& r, Project& p) {
  return read_nullable(r, p.geometry, [](TextReader& reader, Geometry& geometry) {
    return read_record(reader, "Geometry", kGeometryFields, geometry);
  });
}

// --- Project --------------------------------------------------------------------------------

const std::array<FieldDef<Project>, 12> kProjectFields = {{
    {"schemaVersion", true,
     [](TextReader& r, Project& p) { return read_text(r, p.schema_version); }},
    {"id", true, [](TextReader& r, Project& p) { return read_text(r, p.id); }},
    {"brandId", true, [](TextReader& r, Project& p) { return read_text(r, p.brand_id); }},
    {"name", true, [](TextReader& r, Project& p) { return read_text(r, p.name); }},
    {"kind", true,
     [](TextReader& r, Project& p) {
       return read_enum(r, kProjectKindNames, kProjectKindExpected, p.kind);
     }},
    {"framework", true,
     [](TextReader& r, Project& p) {
       return read_enum(r, kFrameworkNames, kFrameworkExpected, p.framework);
     }},
    {"directory", true, [](TextReader& r, Project& p) { return read_text(r, p.directory); }},
    {"created", true, [](TextReader& r, Project& p) { return read_text(r, p.created); }},
    {"updated", true, [](TextReader& r, Project& p) { return read_text(r, p.updated); }},
    {"framePositions", false, read_frame_positions},
    {"deck", false, read_deck},
    {"geometry", false, read_geometry},
}};

}  // namespace

std::expected<Project, json::Error> Project::from_json(std::string_view text) {
  TextReader r(text);
  Project project;
  if (auto s = read_record(r, "Project", kProjectFields, project); !s) {
    return std::unexpected(std::move(s.error()));
  }
  if (auto s = r.finish(); !s) return std::unexpected(std::move(s.error()));
  return project;
}

}  // namespace zarn::core
