#include "zarn/json/utf8.hpp"

#include "scan.hpp"

namespace zarn::json {

std::size_t valid_utf8_prefix(std::string_view text) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  const char* p = begin;
  while (p != end) {
    if (static_cast<unsigned char>(*p) < 0x80) {
      ++p;
      continue;
    }
    detail::Fault fault;
    const char* next = detail::check_utf8(p, end, fault);
    if (next == nullptr) break;
    p = next;
  }
  return static_cast<std::size_t>(p - begin);
}

}  // namespace zarn::json
