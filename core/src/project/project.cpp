/*
 * Turns a Project into its stored JSON object, and maps the project enumerations to and from their
 * JSON names. Members are written in the same order as the member table in project_reader.cpp.
 * Optional members are left out when absent. Each enumeration is written by its name from
 * variant_names.hpp.
 */
#include "zarn/core/project/project.hpp"

#include <string>
#include <utility>

#include "project/variant_names.hpp"
#include "zarn/json/decode.hpp"

namespace zarn::core {

// The enumerator's value is used as the position in the name table, so each enumeration's values
// must stay in step with its array in variant_names.hpp.
std::string_view variant_name(ProjectKind kind) {
  return kProjectKindNames[static_cast<std::size_t>(kind)];
}
std::string_view variant_name(Framework framework) {
  return kFrameworkNames[static_cast<std::size_t>(framework)];
}
std::string_view variant_name(Placement placement) {
  return kPlacementNames[static_cast<std::size_t>(placement)];
}
std::string_view variant_name(GeometryUnit unit) {
  return kGeometryUnitNames[static_cast<std::size_t>(unit)];
}

// Only ProjectKind has a by-name lookup here; an unknown name such as "slides" gives an error
// whose message lists kProjectKindExpected.
std::expected<ProjectKind, json::Error> from_variant_name(std::string_view name) {
  if (auto index = find_variant(kProjectKindNames, name)) {
    return static_cast<ProjectKind>(*index);
  }
  json::Error error;
  error.message = json::unknown_variant(name, kProjectKindExpected);
  return std::unexpected(std::move(error));
}

// Uses set rather than append: inside to_json "kind" is not yet present, so set adds it last,
// right after "name".
void Project::serialize_kind(json::Object& object, ProjectKind kind) {
  object.set("kind", json::Value(variant_name(kind)));
}

namespace {

json::Value frame_to_json(const FramePosition& frame) {
  json::Object o;
  // Six is the most members a frame can have; sizeLocked is written only when it holds a value.
  o.reserve(6);
  o.append_unchecked("x", frame.x);
  o.append_unchecked("y", frame.y);
  o.append_unchecked("w", frame.w);
  o.append_unchecked("h", frame.h);
  o.append_unchecked("placement", variant_name(frame.placement));
  if (frame.size_locked) o.append_unchecked("sizeLocked", *frame.size_locked);
  return o;
}

json::Value deck_to_json(const DeckConfig& deck) {
  json::Object o;
  o.append_unchecked("aspectRatio", deck.aspect_ratio);
  if (deck.order) {
    json::Array order;
    order.reserve(deck.order->size());
    for (const std::string& name : *deck.order) order.emplace_back(name);
    o.append_unchecked("order", std::move(order));
  }
  return o;
}

json::Value geometry_to_json(const Geometry& geometry) {
  json::Object o;
  o.append_unchecked("width", geometry.width);
  o.append_unchecked("height", geometry.height);
  o.append_unchecked("unit", variant_name(geometry.unit));
  return o;
}

}  // namespace

json::Value Project::to_json() const {
  json::Object o;
  // Twelve is the most members a project can have, reached when deck and geometry are both
  // present.
  o.reserve(12);
  o.append_unchecked("schemaVersion", schema_version);
  o.append_unchecked("id", id);
  o.append_unchecked("brandId", brand_id);
  o.append_unchecked("name", name);
  serialize_kind(o, kind);
  o.append_unchecked("framework", variant_name(framework));
  o.append_unchecked("directory", directory);
  o.append_unchecked("created", created);
  o.append_unchecked("updated", updated);
  json::Object frames;
  frames.reserve(frame_positions.size());
  for (const auto& [frame_name, frame] : frame_positions) {
    frames.append_unchecked(frame_name, frame_to_json(frame));
  }
  o.append_unchecked("framePositions", std::move(frames));
  if (deck) o.append_unchecked("deck", deck_to_json(*deck));
  if (geometry) o.append_unchecked("geometry", geometry_to_json(*geometry));
  return o;
}

}  // namespace zarn::core
