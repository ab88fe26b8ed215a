#pragma once
// Slide order, the order in which a project of any kind but `ui` shows its canvas files:
// numbered names ("03-pricing.html") first, by number, then by bytes; then un-numbered names by
// bytes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarn::core {

// The number a slide name starts with: a run of ASCII digits followed by "-" ("03-pricing.html"
// has 3). None when there is no such run or its value does not fit 64 bits.
[[nodiscard]] std::optional<std::uint64_t> slide_number(std::string_view name);

[[nodiscard]] bool slide_order_less(std::string_view a, std::string_view b);

// `names`, sorted in byte order, put in slide order.
[[nodiscard]] std::vector<std::string> slide_order(const std::vector<std::string>& byte_ordered);

}  // namespace zarn::core
