#include "zarn/log/filter.hpp"

#include <algorithm>
#include <utility>

namespace zarn::log {

namespace {

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

// The maximum level a directive names; the outer nullopt means the name is unknown, the inner
// one means "off".
std::optional<std::optional<Level>> parse_level(std::string_view name) {
  struct Name {
    std::string_view text;
    std::optional<Level> level;
  };
  static constexpr Name kNames[] = {
      {"trace", Level::kTrace}, {"debug", Level::kDebug}, {"info", Level::kInfo},
      {"warn", Level::kWarn},   {"error", Level::kError}, {"off", std::nullopt},
  };
  for (const Name& n : kNames) {
    if (equals_ignoring_case(name, n.text)) return n.level;
  }
  return std::nullopt;
}

std::optional<Filter::Directive> parse_directive(std::string_view piece) {
  std::string_view target;
  std::string_view level_name = piece;
  if (auto eq = piece.find('='); eq != std::string_view::npos) {
    target = piece.substr(0, eq);
    level_name = piece.substr(eq + 1);
    if (target.empty()) return std::nullopt;
  }
  auto level = parse_level(level_name);
  if (!level) return std::nullopt;
  return Filter::Directive{std::string(target), *level};
}

}  // namespace

Filter::Filter(std::vector<Directive> directives) {
  // A later directive for the same target replaces an earlier one.
  for (auto it = directives.rbegin(); it != directives.rend(); ++it) {
    bool seen = std::any_of(directives_.begin(), directives_.end(),
                            [&](const Directive& d) { return d.target == it->target; });
    if (!seen) directives_.push_back(std::move(*it));
  }
  // Distinct targets of equal length never both match one event target, so after this sort the
  // first match is the most specific one; the targetless directive (length 0) comes last.
  std::stable_sort(
      directives_.begin(), directives_.end(),
      [](const Directive& a, const Directive& b) { return a.target.size() > b.target.size(); });
}

std::optional<Filter> Filter::parse(std::string_view spec) {
  std::vector<Directive> directives;
  while (true) {
    auto comma = spec.find(',');
    std::string_view piece = spec.substr(0, comma);
    if (!piece.empty()) {
      auto directive = parse_directive(piece);
      if (!directive) return std::nullopt;
      directives.push_back(std::move(*directive));
    }
    if (comma == std::string_view::npos) break;
    spec.remove_prefix(comma + 1);
  }
  return Filter(std::move(directives));
}

bool Filter::allows(Level level, std::string_view target) const {
  for (const Directive& d : directives_) {
    if (target.starts_with(d.target)) {
      return d.max_level.has_value() && level >= *d.max_level;
    }
  }
  return false;
}

std::optional<Level> Filter::most_verbose() const {
  std::optional<Level> result;
  for (const Directive& d : directives_) {
    if (d.max_level && (!result || *d.max_level < *result)) result = d.max_level;
  }
  return result;
}

}  // namespace zarn::log
