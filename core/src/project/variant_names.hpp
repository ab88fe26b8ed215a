#pragma once
// The JSON names of the project enumerations, indexed by enumerator value, and the lists that
// the unknown-variant message gives for each.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace zarn::core {

inline constexpr std::array<std::string_view, 5> kProjectKindNames = {"ui", "deck", "brochure",
                                                                      "video", "social"};
inline constexpr std::array<std::string_view, 1> kFrameworkNames = {"react"};
inline constexpr std::array<std::string_view, 2> kPlacementNames = {"auto", "user"};
inline constexpr std::array<std::string_view, 3> kGeometryUnitNames = {"px", "mm", "in"};

inline constexpr std::string_view kProjectKindExpected =
    "one of `ui`, `deck`, `brochure`, `video`, `social`";
inline constexpr std::string_view kFrameworkExpected = "`react`";
inline constexpr std::string_view kPlacementExpected = "`auto` or `user`";
inline constexpr std::string_view kGeometryUnitExpected = "one of `px`, `mm`, `in`";

// The index of `name` in `names`, compared byte for byte.
template <std::size_t N>
[[nodiscard]] std::optional<std::size_t> find_variant(const std::array<std::string_view, N>& names,
                                                      std::string_view name) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == name) return i;
  }
  return std::nullopt;
}

}  // namespace zarn::core
