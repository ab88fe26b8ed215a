#include <cstddef>
#include <string>
#include <string_view>

#include "zarn/log/log.hpp"

namespace zarn::log {

std::string clipped(std::string_view text) {
  if (text.size() <= kClippedBytes) return std::string(text);
  std::size_t kept = kClippedBytes;
  // A UTF-8 character has at most three continuation bytes (10xxxxxx) after its first.
  for (int i = 0; i < 3 && kept > 0 && (static_cast<unsigned char>(text[kept]) & 0xC0) == 0x80;
       ++i) {
    --kept;
  }
  std::string out(text.substr(0, kept));
  out += "... (+";
  out += std::to_string(text.size() - kept);
  out += " bytes)";
  return out;
}

}  // namespace zarn::log
