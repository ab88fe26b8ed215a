#include "scan.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>

#include "zarn/base/utf8.hpp"

namespace zarn::json::detail {

namespace {

// Bytes a string run may hold as they are: printable ASCII other than '"' and '\\'.
constexpr std::array<bool, 256> kPlainTable = [] {
  std::array<bool, 256> t{};
  for (int c = 0x20; c < 0x80; ++c) t[c] = c != '"' && c != '\\';
  return t;
}();

constexpr bool plain(char c) { return kPlainTable[static_cast<unsigned char>(c)]; }

constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// Whether any of the eight bytes needs a look: one written escaped or a non-ASCII byte. Exact
// for "none", which is all the fast path relies on.
constexpr bool needs_look(std::uint64_t w) { return has_escaped_byte(w) || (w & kHighs) != 0; }

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_utf8(std::uint32_t cp, std::string& out) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Reads the bytes of `word`: end of text gives `eof`, another byte `mismatch` at that byte.
const char* expect_bytes(const char* p, const char* end, std::string_view word,
                         std::string_view eof, std::string_view mismatch, Fault& fault) {
  for (const char want : word) {
    if (p == end) {
      fault = {eof, end};
      return nullptr;
    }
    if (*p != want) {
      fault = {mismatch, p};
      return nullptr;
    }
    ++p;
  }
  return p;
}

// `p` is just after "\u". Reads four hex digits.
const char* read_hex4(const char* p, const char* end, std::uint32_t& value, Fault& fault) {
  value = 0;
  for (int k = 0; k < 4; ++k, ++p) {
    if (p == end) {
      fault = {kEofString, end};
      return nullptr;
    }
    const int v = hex_value(*p);
    if (v < 0) {
      fault = {kUnexpectedEndOfHexEscape, p};
      return nullptr;
    }
    value = (value << 4) | static_cast<std::uint32_t>(v);
  }
  return p;
}

// `p` is just after the backslash. Appends the escaped character (when kStore) and returns the
// byte after the escape.
template <bool kStore>
const char* scan_escape(const char* p, const char* end, std::string& out, Fault& fault) {
  if (p == end) {
    fault = {kEofString, end};
    return nullptr;
  }
  char plain_char = 0;
  switch (*p) {
    case '"':
      plain_char = '"';
      break;
    case '\\':
      plain_char = '\\';
      break;
    case '/':
      plain_char = '/';
      break;
    case 'b':
      plain_char = '\b';
      break;
    case 'f':
      plain_char = '\f';
      break;
    case 'n':
      plain_char = '\n';
      break;
    case 'r':
      plain_char = '\r';
      break;
    case 't':
      plain_char = '\t';
      break;
    case 'u':
      break;
    default:
      fault = {kInvalidEscape, p};
      return nullptr;
  }
  if (*p != 'u') {
    if constexpr (kStore) out.push_back(plain_char);
    return p + 1;
  }
  std::uint32_t cp = 0;
  p = read_hex4(p + 1, end, cp, fault);
  if (p == nullptr) return nullptr;
  if (cp >= 0xDC00 && cp <= 0xDFFF) {
    fault = {kInvalidCodePoint, p - 1};
    return nullptr;
  }
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    // A leading surrogate must be followed at once by the escape of a trailing one.
    p = expect_bytes(p, end, "\\u", kEofString, kLoneLeadingSurrogate, fault);
    if (p == nullptr) return nullptr;
    std::uint32_t low = 0;
    p = read_hex4(p, end, low, fault);
    if (p == nullptr) return nullptr;
    if (low < 0xDC00 || low > 0xDFFF) {
      fault = {kInvalidCodePoint, p - 1};
      return nullptr;
    }
    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
  }
  if constexpr (kStore) append_utf8(cp, out);
  return p;
}

template <bool kStore>
const char* scan_string_impl(const char* p, const char* end, std::string& out, Fault& fault) {
  const char* run = p;  // start of the bytes not yet appended
  for (;;) {
    while (end - p >= 8) {
      std::uint64_t w = 0;
      std::memcpy(&w, p, 8);
      if (needs_look(w)) break;
      p += 8;
    }
    while (p != end && plain(*p)) ++p;
    if (p == end) {
      fault = {kEofString, end};
      return nullptr;
    }
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"') {
      if constexpr (kStore) out.append(run, p);
      return p + 1;
    }
    if (c == '\\') {
      if constexpr (kStore) out.append(run, p);
      p = scan_escape<kStore>(p + 1, end, out, fault);
      if (p == nullptr) return nullptr;
      run = p;
    } else if (c < 0x20) {
      fault = {kControlCharacter, p};
      return nullptr;
    } else {
      p = check_utf8(p, end, fault);
      if (p == nullptr) return nullptr;
    }
  }
}

// The decimal exponent of the first non-zero digit of a number token, saturated: at least 0
// means the magnitude is at least 1. Used to tell overflow from underflow.
long long magnitude(const char* p, const char* end) {
  if (*p == '-') ++p;
  long long lead = 0;  // exponent of the first non-zero digit, before the 'e' part
  bool found = false;
  while (p != end && is_digit(*p)) {
    if (found) {
      ++lead;
    } else if (*p != '0') {
      found = true;
    }
    ++p;
  }
  if (p != end && *p == '.') {
    ++p;
    long long k = 0;
    while (p != end && is_digit(*p)) {
      ++k;
      if (!found && *p != '0') {
        found = true;
        lead = -k;
      }
      ++p;
    }
  }
  if (!found) return std::numeric_limits<int>::min();
  long long exp = 0;
  if (p != end && (*p == 'e' || *p == 'E')) {
    ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    while (p != end && is_digit(*p)) {
      if (exp < 1'000'000'000) exp = exp * 10 + (*p - '0');
      ++p;
    }
    if (negative) exp = -exp;
  }
  return lead + exp;
}

// The digits of a fraction or an exponent, at least one, at `p`: returns the byte after them,
// or nullptr with the fault at `p`.
const char* skip_digits(const char* p, const char* end, Fault& fault) {
  if (p == end || !is_digit(*p)) {
    fault = {kInvalidNumber, p};
    return nullptr;
  }
  while (p != end && is_digit(*p)) ++p;
  return p;
}

}  // namespace

Error error_at(std::string_view text, const char* at, std::string_view message) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  // A fault at a byte counts that byte; end of input counts every byte read.
  const char* upto = at == end ? end : at + 1;
  const char* scan_end = at == end ? end : at;
  std::uint64_t line = 1;
  const char* line_start = begin;
  for (const char* p = begin; p != scan_end; ++p) {
    if (*p == '\n') {
      ++line;
      line_start = p + 1;
    }
  }
  Error e;
  e.message = std::string(message);
  e.line = line;
  e.column = static_cast<std::uint64_t>(upto - line_start);
  return e;
}

const char* check_utf8(const char* p, const char* end, Fault& fault) {
  const char* at = nullptr;
  const char* next = base::utf8_sequence_end(p, end, &at);
  if (next == nullptr) fault = {at == end ? kEofString : kInvalidCodePoint, at};
  return next;
}

const char* scan_string(const char* p, const char* end, std::string& out, Fault& fault) {
  return scan_string_impl<true>(p, end, out, fault);
}

const char* skip_string(const char* p, const char* end, Fault& fault) {
  std::string unused;
  return scan_string_impl<false>(p, end, unused, fault);
}

const char* scan_number(const char* p, const char* end, Number& out, Fault& fault, bool convert) {
  const char* start = p;
  const bool negative = *p == '-';
  if (negative) ++p;
  if (p == end) {
    fault = {kInvalidNumber, end};
    return nullptr;
  }
  std::uint64_t mag = 0;
  bool fits = true;
  if (*p == '0') {
    ++p;
    if (p != end && is_digit(*p)) {
      fault = {kInvalidNumber, p};
      return nullptr;
    }
  } else if (is_digit(*p)) {
    for (; p != end && is_digit(*p); ++p) {
      const auto d = static_cast<std::uint64_t>(*p - '0');
      if (mag > (std::numeric_limits<std::uint64_t>::max() - d) / 10) fits = false;
      if (fits) mag = mag * 10 + d;
    }
  } else {
    fault = {kInvalidNumber, p};
    return nullptr;
  }
  bool integral = true;
  if (p != end && *p == '.') {
    integral = false;
    p = skip_digits(p + 1, end, fault);
    if (p == nullptr) return nullptr;
  }
  if (p != end && (*p == 'e' || *p == 'E')) {
    integral = false;
    ++p;
    if (p != end && (*p == '+' || *p == '-')) ++p;
    p = skip_digits(p, end, fault);
    if (p == nullptr) return nullptr;
  }
  if (!convert) return p;

  constexpr auto kMinMagnitude = static_cast<std::uint64_t>(1) << 63;
  if (integral && fits && negative && mag <= kMinMagnitude) {
    out.kind = Number::Kind::kInt;
    out.i = mag == kMinMagnitude ? std::numeric_limits<std::int64_t>::min()
                                 : -static_cast<std::int64_t>(mag);
    return p;
  }
  if (integral && fits && !negative) {
    if (mag <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      out.kind = Number::Kind::kInt;
      out.i = static_cast<std::int64_t>(mag);
    } else {
      out.kind = Number::Kind::kUint;
      out.u = mag;
    }
    return p;
  }
  out.kind = Number::Kind::kDouble;
  const auto [ptr, ec] = std::from_chars(start, p, out.d);
  if (ec == std::errc::result_out_of_range) {
    if (magnitude(start, p) >= 0) {
      fault = {kNumberOutOfRange, p - 1};
      return nullptr;
    }
    out.d = negative ? -0.0 : 0.0;  // below the smallest double: rounds to zero
  } else if (ec != std::errc{} || ptr != p) {
    fault = {kInvalidNumber, start};
    return nullptr;
  }
  return p;
}

const char* scan_literal(const char* p, const char* end, std::string_view word, Fault& fault) {
  return expect_bytes(p, end, word, kEofValue, kExpectedIdent, fault);
}

}  // namespace zarn::json::detail
