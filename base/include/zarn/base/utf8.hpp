#pragma once
// UTF-8 well-formedness: no overlong forms, no encoded surrogates, nothing past U+10FFFF. The
// JSON reader applies the same rules inside strings, through utf8_sequence_end.

#include <cstddef>
#include <string>
#include <string_view>

namespace zarn::base {

// The end of the well-formed sequence that starts at `p` (before `end`) with a byte of 0x80 or
// more, or nullptr when there is none; then `*fault` is the byte at which the sequence goes
// wrong, or `end` when the text ends inside it.
[[nodiscard]] inline const char* utf8_sequence_end(const char* p, const char* end,
                                                   const char** fault) {
  const auto lead = static_cast<unsigned char>(*p);
  int follow = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    follow = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    follow = 2;
    if (lead == 0xE0) lo = 0xA0;  // no overlong forms
    if (lead == 0xED) hi = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    follow = 3;
    if (lead == 0xF0) lo = 0x90;  // no overlong forms
    if (lead == 0xF4) hi = 0x8F;  // nothing past U+10FFFF
  } else {
    *fault = p;
    return nullptr;
  }
  ++p;
  for (int k = 0; k < follow; ++k, ++p) {
    if (p == end) {
      *fault = end;
      return nullptr;
    }
    const auto c = static_cast<unsigned char>(*p);
    if (c < lo || c > hi) {
      *fault = p;
      return nullptr;
    }
    lo = 0x80;
    hi = 0xBF;
  }
  return p;
}

// The length of the longest prefix of `text` made of whole, well-formed UTF-8 sequences; a
// sequence cut short by the end of the text is not part of it.
[[nodiscard]] std::size_t valid_utf8_prefix(std::string_view text);

[[nodiscard]] inline bool is_valid_utf8(std::string_view text) {
  return valid_utf8_prefix(text) == text.size();
}

// `text` with each maximal ill-formed subsequence replaced by U+FFFD, for showing raw bytes
// (paths, arguments) in messages.
[[nodiscard]] std::string to_lossy_utf8(std::string_view text);

}  // namespace zarn::base
