#include "zarn/base/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace zarn::base {

namespace {

bool eight_ascii_bytes(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return (word & 0x8080808080808080) == 0;
}

// How many bytes at the front of `text` (which does not start with a well-formed sequence)
// form one ill-formed subsequence: the lead byte and the continuation bytes that still fit it,
// which is everything before the byte at which the sequence checker sees the fault.
std::size_t ill_formed_length(std::string_view text) {
  const char* begin = text.data();
  const char* fault = nullptr;
  const char* next = utf8_sequence_end(begin, begin + text.size(), &fault);
  const auto n = static_cast<std::size_t>((next != nullptr ? next : fault) - begin);
  return n == 0 ? 1 : n;
}

}  // namespace

std::size_t valid_utf8_prefix(std::string_view text) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  const char* p = begin;
  while (p != end) {
    // ASCII eight bytes at a time: most of most texts (a stored document) is.
    while (end - p >= 8 && eight_ascii_bytes(p)) p += 8;
    if (p == end) break;
    if (static_cast<unsigned char>(*p) < 0x80) {
      ++p;
      continue;
    }
    const char* fault = nullptr;
    const char* next = utf8_sequence_end(p, end, &fault);
    if (next == nullptr) break;
    p = next;
  }
  return static_cast<std::size_t>(p - begin);
}

std::string to_lossy_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const std::size_t valid = valid_utf8_prefix(text);
    out.append(text.substr(0, valid));
    text.remove_prefix(valid);
    if (text.empty()) break;
    out.append("\xEF\xBF\xBD");
    text.remove_prefix(ill_formed_length(text));
  }
  return out;
}

}  // namespace zarn::base
