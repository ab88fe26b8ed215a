#include "io/descriptors.hpp"

#include <sys/resource.h>

#include <filesystem>
#include <system_error>

namespace zarn::mcp {

std::optional<std::size_t> descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(limit.rlim_cur);
}

std::optional<std::size_t> free_descriptors() {
  const std::optional<std::size_t> limit = descriptor_limit();
  if (!limit) return std::nullopt;
  std::error_code ec;
  std::size_t open = 0;
  std::filesystem::directory_iterator it("/dev/fd", ec);
  // Listing takes a descriptor of its own: with none left, it cannot begin.
  if (ec == std::errc::too_many_files_open || ec == std::errc::too_many_files_open_in_system) {
    return 0;
  }
  // The listing's own descriptor is counted too: one short at the most.
  for (std::filesystem::directory_iterator end; !ec && it != end; it.increment(ec)) ++open;
  if (ec || open == 0) return std::nullopt;
  return *limit > open ? *limit - open : 0;
}

}  // namespace zarn::mcp
