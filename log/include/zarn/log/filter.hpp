#pragma once
// Filter directives: "level" for every target, or "target=level"; levels trace, debug, info,
// warn, error and off in any letter case. The directive with the longest matching target prefix
// decides; one without a target ranks below all with one; no match means the event is dropped.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zarn/log/log.hpp"

namespace zarn::log {

class Filter {
 public:
  struct Directive {
    std::string target;              // empty: every target
    std::optional<Level> max_level;  // nullopt: off
  };

  // A filter with no directives lets nothing through.
  Filter() = default;
  explicit Filter(std::vector<Directive> directives);

  // Splits at ',' and drops empty pieces; nullopt when any piece does not parse.
  [[nodiscard]] static std::optional<Filter> parse(std::string_view spec);

  [[nodiscard]] bool allows(Level level, std::string_view target) const;
  // The most verbose level any directive lets through; nullopt when none lets anything through.
  [[nodiscard]] std::optional<Level> most_verbose() const;

 private:
  std::vector<Directive> directives_;  // sorted: longest target first
};

}  // namespace zarn::log
