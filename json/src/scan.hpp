#pragma once
// Token scanners shared by the value reader and the text reader: white space, strings (with
// escapes and UTF-8 checks), numbers and the three literals, plus the reader's messages and the
// line/column of a fault. Private to zarn_json.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "zarn/json/error.hpp"

namespace zarn::json::detail {

// The reader's messages, byte for byte: fixed for compatibility with the desktop application
// and its stored data, so never reworded.
inline constexpr std::string_view kEofList = "EOF while parsing a list";
inline constexpr std::string_view kEofObject = "EOF while parsing an object";
inline constexpr std::string_view kEofString = "EOF while parsing a string";
inline constexpr std::string_view kEofValue = "EOF while parsing a value";
inline constexpr std::string_view kExpectedColon = "expected `:`";
inline constexpr std::string_view kExpectedListCommaOrEnd = "expected `,` or `]`";
inline constexpr std::string_view kExpectedObjectCommaOrEnd = "expected `,` or `}`";
inline constexpr std::string_view kExpectedIdent = "expected ident";
inline constexpr std::string_view kExpectedValue = "expected value";
inline constexpr std::string_view kInvalidEscape = "invalid escape";
inline constexpr std::string_view kInvalidNumber = "invalid number";
inline constexpr std::string_view kNumberOutOfRange = "number out of range";
inline constexpr std::string_view kInvalidCodePoint = "invalid unicode code point";
inline constexpr std::string_view kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";
inline constexpr std::string_view kKeyMustBeString = "key must be a string";
inline constexpr std::string_view kLoneLeadingSurrogate = "lone leading surrogate in hex escape";
inline constexpr std::string_view kTrailingComma = "trailing comma";
inline constexpr std::string_view kTrailingCharacters = "trailing characters";
inline constexpr std::string_view kUnexpectedEndOfHexEscape = "unexpected end of hex escape";
inline constexpr std::string_view kRecursionLimit = "recursion limit exceeded";

// Whether any of the eight bytes of `w` is a quote, a backslash or a control character (below
// 0x20), the bytes a string writes escaped. Exact for "none", which is all a fast path relies on.
constexpr bool has_escaped_byte(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  // A high bit for each zero byte of `x` (and perhaps for bytes after one).
  auto zero_bytes = [](std::uint64_t x) { return (x - kOnes) & ~x; };
  const std::uint64_t control = (w - kOnes * 0x20) & ~w;
  return ((zero_bytes(w ^ (kOnes * '"')) | zero_bytes(w ^ (kOnes * '\\')) | control) & kHighs) != 0;
}

// A fault and the byte at which it was seen; `at` == the end of the text means end of input.
struct Fault {
  std::string_view message;
  const char* at = nullptr;
};

// The error for a fault in `text`. A fault at a byte gets that byte's line and its 1-based
// column; end of input gets the last line and the number of its bytes (line 1 column 0 for an
// empty text).
[[nodiscard]] Error error_at(std::string_view text, const char* at, std::string_view message);

[[nodiscard]] inline bool is_blank(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

[[nodiscard]] inline const char* skip_blank(const char* p, const char* end) {
  while (p != end && is_blank(*p)) ++p;
  return p;
}

// The punctuation of one kind of container.
struct Brackets {
  char close;
  std::string_view eof;  // end of text where a separator or the close is due
  std::string_view expected_separator;
};
inline constexpr Brackets kListBrackets{']', kEofList, kExpectedListCommaOrEnd};
inline constexpr Brackets kObjectBrackets{'}', kEofObject, kExpectedObjectCommaOrEnd};

// After an element or member (`p` just past it): white space, then either the closing bracket
// (returns `p` at it, `closed` set) or a comma and white space (returns the next item's first
// byte). A comma right before the closing bracket is "trailing comma".
[[nodiscard]] inline const char* next_item(const char* p, const char* end, const Brackets& b,
                                           bool& closed, Fault& fault) {
  p = skip_blank(p, end);
  closed = false;
  if (p == end) {
    fault = {b.eof, end};
    return nullptr;
  }
  if (*p == b.close) {
    closed = true;
    return p;
  }
  if (*p != ',') {
    fault = {b.expected_separator, p};
    return nullptr;
  }
  p = skip_blank(p + 1, end);
  if (p == end) {
    fault = {kEofValue, end};
    return nullptr;
  }
  if (*p == b.close) {
    fault = {kTrailingComma, p};
    return nullptr;
  }
  return p;
}

// `p` is at a byte >= 0x80. Returns the byte after a well-formed UTF-8 sequence (no overlong
// forms, surrogates or code points past U+10FFFF); otherwise nullptr with the fault at the
// first byte that breaks it ("invalid unicode code point"), or at the end of the text.
[[nodiscard]] const char* check_utf8(const char* p, const char* end, Fault& fault);

// `p` is just after the opening quote. Appends the decoded text to `out` and returns the
// byte after the closing quote, or nullptr with `fault` set.
[[nodiscard]] const char* scan_string(const char* p, const char* end, std::string& out,
                                      Fault& fault);
// As scan_string, checking the text without keeping it.
[[nodiscard]] const char* skip_string(const char* p, const char* end, Fault& fault);

struct Number {
  enum class Kind { kInt, kUint, kDouble };
  Kind kind = Kind::kInt;
  std::int64_t i = 0;
  std::uint64_t u = 0;
  double d = 0;
};

// `p` is at '-' or a digit. Integers without fraction or exponent that fit 64 bits stay
// integers ("-0" is the integer 0); the rest are correctly rounded doubles. With `convert`
// false only the syntax is checked: a value that is skipped is never out of range.
[[nodiscard]] const char* scan_number(const char* p, const char* end, Number& out, Fault& fault,
                                      bool convert = true);

// `p` is at the first letter of `word` ("true", "false", "null"), which is known to match.
[[nodiscard]] const char* scan_literal(const char* p, const char* end, std::string_view word,
                                       Fault& fault);

}  // namespace zarn::json::detail
