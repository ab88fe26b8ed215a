/*
 * Writes a string's debug form: the text in double quotes, with quotes, backslashes and control
 * bytes escaped.
 */
#include "error_text.hpp"

#include <array>

namespace zarn::db::detail {

std::string quote_debug(std::string_view text) {
  std::string out;
  // Counts the two quotes only; escapes make the string longer.
  out.reserve(text.size() + 2);
  out += '"';
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          static constexpr std::array<char, 16> kHex = {'0', '1', '2', '3', '4', '5', '6', '7',
                                                        '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
          out += "\\u{";
          if (c >= 0x10) out += kHex[c >> 4];
          out += kHex[c & 0xf];
          out += '}';
        } else {
          // Bytes from 0x80 up are copied unchanged, so UTF-8 sequences pass through whole.
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace zarn::db::detail
