/*
 * Checks UTF-8 and repairs invalid bytes. Both functions walk the input one sequence at a time
 * with sequence_length, which accepts only well-formed sequences of the UTF-8 standard.
 */
#include "utf8.hpp"

#include <cstddef>
#include <cstdint>

namespace zarn::mcp {

namespace {

// Length of the valid UTF-8 sequence at the front of `bytes`, or 0 when it is not one.
std::size_t sequence_length(std::string_view bytes) {
  // Callers never pass an empty view, because byte(0) is read without a check.
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  std::uint8_t lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  // A truncated sequence is invalid. For the bytes E2 82, the lead asks for 3 bytes but only 2
  // remain, so this returns 0.
  if (bytes.size() < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    std::size_t length = sequence_length(bytes);
    if (length == 0) return false;
    bytes.remove_prefix(length);
  }
  return true;
}

std::string to_lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    std::size_t length = sequence_length(bytes);
    // Only the lead byte is replaced and skipped, so each later byte is judged again. E2 82 yields
    // two replacement sequences, since 82 alone is no valid lead.
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      length = 1;
    } else {
      out += bytes.substr(0, length);
    }
    bytes.remove_prefix(length);
  }
  return out;
}

}  // namespace zarn::mcp
