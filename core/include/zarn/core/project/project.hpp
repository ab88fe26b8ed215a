#pragma once
// The project document as the desktop application stores it: the typed record `Project` with
// its parts, the reader that turns the stored text into one, and the writer that turns one back
// into a JSON object. Plain values; safe to share read-only between threads.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zarn/json/error.hpp"
#include "zarn/json/value.hpp"

namespace zarn::core {

enum class ProjectKind : std::uint8_t { kUi, kDeck, kBrochure, kVideo, kSocial };
enum class Framework : std::uint8_t { kReact };
enum class Placement : std::uint8_t { kAuto, kUser };
enum class GeometryUnit : std::uint8_t { kPx, kMm, kIn };

// The JSON names: "ui", "deck", ...; "react"; "auto", "user"; "px", "mm", "in".
[[nodiscard]] std::string_view variant_name(ProjectKind kind);
[[nodiscard]] std::string_view variant_name(Framework framework);
[[nodiscard]] std::string_view variant_name(Placement placement);
[[nodiscard]] std::string_view variant_name(GeometryUnit unit);

// Reads a kind name exactly (case-sensitive). Fails with "unknown variant `{name}`, expected
// one of `ui`, `deck`, `brochure`, `video`, `social`", without a position.
[[nodiscard]] std::expected<ProjectKind, json::Error> from_variant_name(std::string_view name);

// Where one frame sits on the canvas. Numbers are never validated.
struct FramePosition {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
  Placement placement = Placement::kAuto;
  std::optional<bool> size_locked;

  friend bool operator==(const FramePosition&, const FramePosition&) = default;
};

struct DeckConfig {
  std::string aspect_ratio = "16:9";
  // Canvas file names in slide order.
  std::optional<std::vector<std::string>> order;

  friend bool operator==(const DeckConfig&, const DeckConfig&) = default;
};

struct Geometry {
  double width = 0;
  double height = 0;
  GeometryUnit unit = GeometryUnit::kPx;

  friend bool operator==(const Geometry&, const Geometry&) = default;
};

struct Project {
  std::string schema_version;
  std::string id;
  std::string brand_id;
  std::string name;
  ProjectKind kind = ProjectKind::kUi;
  Framework framework = Framework::kReact;
  // The project's directory, as stored.
  std::string directory;
  // Timestamps, as stored, never interpreted.
  std::string created;
  std::string updated;
  // Ordered by the bytes of the frame names.
  std::map<std::string, FramePosition> frame_positions;
  std::optional<DeckConfig> deck;
  std::optional<Geometry> geometry;

  friend bool operator==(const Project&, const Project&) = default;

  // Reads a stored document: an object, or an array of the members in order. Unknown keys are
  // dropped; every error carries the line and column where reading stopped.
  [[nodiscard]] static std::expected<Project, json::Error> from_json(std::string_view text);

  // The known members in their fixed order; numbers as doubles (210.0); "framePositions"
  // always, "deck" and "geometry" only when present.
  [[nodiscard]] json::Value to_json() const;

  // Adds the member "kind" with the kind's name.
  static void serialize_kind(json::Object& object, ProjectKind kind);
};

}  // namespace zarn::core
