/*
 * Orders slide names so that names starting with digits and a dash come first, sorted by that
 * number, and all other names follow in byte order. slide_order works out each name's number once
 * and then stable-sorts the keys.
 */
#include "zarn/core/project/slide_order.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>

namespace zarn::core {

namespace {

struct SlideKey {
  std::optional<std::uint64_t> number;
  std::string_view name;
};

// Numbered names precede unnumbered ones. Equal numbers, as in "01-b" and "1-a", fall back to byte
// order, so "01-b" comes first.
bool slide_key_less(const SlideKey& a, const SlideKey& b) {
  if (a.number.has_value() != b.number.has_value()) return a.number.has_value();
  if (a.number && *a.number != *b.number) return *a.number < *b.number;
  return a.name < b.name;
}

}  // namespace

std::optional<std::uint64_t> slide_number(std::string_view name) {
  std::size_t digits = 0;
  while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
  // "12-intro" gives 12; "12", "-a" and "12a" give nothing, since the digits must be followed by a
  // dash.
  if (digits == 0 || digits == name.size() || name[digits] != '-') return std::nullopt;
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    const auto digit = static_cast<std::uint64_t>(name[i] - '0');
    // Stops before value * 10 + digit would exceed the uint64 maximum; such a name counts as
    // unnumbered.
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

bool slide_order_less(std::string_view a, std::string_view b) {
  return slide_key_less({slide_number(a), a}, {slide_number(b), b});
}

std::vector<std::string> slide_order(const std::vector<std::string>& byte_ordered) {
  // Each name's number is worked out once, not on every comparison.
  std::vector<SlideKey> keys;
  keys.reserve(byte_ordered.size());
  for (const std::string& name : byte_ordered) keys.push_back({slide_number(name), name});
  std::stable_sort(keys.begin(), keys.end(), slide_key_less);
  std::vector<std::string> out;
  out.reserve(keys.size());
  for (const SlideKey& key : keys) out.emplace_back(key.name);
  return out;
}

}  // namespace zarn::core
