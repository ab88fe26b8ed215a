/*
 * Finds and repairs invalid UTF-8. valid_utf8_prefix steps over ASCII bytes itself and hands every
 * other lead byte to detail::check_utf8, stopping at the first sequence it rejects. to_lossy_utf8
 * repeats three steps until the text is used up: copy the valid prefix, write one U+FFFD
 * replacement, then drop the ill-formed bytes that ill_formed_length measures.
 */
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
    // A null return leaves p on the rejected lead byte, so the length returned counts only whole,
    // well-formed sequences.
    if (next == nullptr) break;
    p = next;
  }
  return static_cast<std::size_t>(p - begin);
}

namespace {

// How many bytes at the front of `text` (which does not start with a well-formed sequence)
// form one ill-formed subsequence: the lead byte and the continuation bytes that still fit it.
std::size_t ill_formed_length(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 1;
  }
  std::size_t n = 1;
  while (n < length && n < text.size()) {
    const unsigned char c = byte(n);
    // Only the second byte has the narrowed range. For example, E0 80 returns 1 because 0x80 is
    // below 0xA0, so only E0 is replaced in this round.
    if (c < (n == 1 ? low : 0x80) || c > (n == 1 ? high : 0xBF)) break;
    ++n;
  }
  return n;
}

}  // namespace

std::string to_lossy_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const std::size_t valid = valid_utf8_prefix(text);
    out.append(text.substr(0, valid));
    text.remove_prefix(valid);
    if (text.empty()) break;
    out.append("\xEF\xBF\xBD");
    // ill_formed_length always returns at least 1, so every round uses up input and the loop ends.
    text.remove_prefix(ill_formed_length(text));
  }
  return out;
}

}  // namespace zarn::json
