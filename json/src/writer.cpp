#include "zarn/json/writer.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "scan.hpp"
#include "zarn/base/check.hpp"

namespace zarn::json {

namespace {

// How each byte below 0x20 is written inside a string.
constexpr std::array<std::string_view, 32> kControlEscapes = {
    "\\u0000", "\\u0001", "\\u0002", "\\u0003", "\\u0004", "\\u0005", "\\u0006", "\\u0007",
    "\\b",     "\\t",     "\\n",     "\\u000b", "\\f",     "\\r",     "\\u000e", "\\u000f",
    "\\u0010", "\\u0011", "\\u0012", "\\u0013", "\\u0014", "\\u0015", "\\u0016", "\\u0017",
    "\\u0018", "\\u0019", "\\u001a", "\\u001b", "\\u001c", "\\u001d", "\\u001e", "\\u001f",
};

// How many bytes each byte takes inside a written string, escape included.
constexpr std::array<std::uint8_t, 256> kWrittenSize = [] {
  std::array<std::uint8_t, 256> sizes{};
  for (std::size_t c = 0; c < sizes.size(); ++c) {
    sizes[c] =
        c < kControlEscapes.size() ? static_cast<std::uint8_t>(kControlEscapes[c].size()) : 1;
  }
  sizes['"'] = 2;
  sizes['\\'] = 2;
  return sizes;
}();

template <typename Int>
void write_integer(Int i, std::string& out) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, i);
  out.append(buf, r.ptr);
}

void append_zeros(std::size_t n, std::string& out) { out.append(n, '0'); }

[[noreturn]] void misuse(const char* what) {
  ZARN_PANIC(std::string("json::Writer used out of turn: ") + what);
}

void newline(std::size_t level, std::string& out) {
  out += '\n';
  out.append(2 * level, ' ');
}

// A whole Value, written recursively: the path that the bulk of every text takes, so it keeps
// its state in locals rather than in the streaming writer's.
class ValueWriter {
 public:
  ValueWriter(std::string& out, bool indented) : out_(out), indented_(indented) {}

  void value(const Value& v, std::size_t level) {
    switch (v.type()) {
      case Type::kNull:
        out_ += "null";
        break;
      case Type::kBool:
        out_ += v.as_bool() ? "true" : "false";
        break;
      case Type::kInt:
        write_integer(v.as_int64(), out_);
        break;
      case Type::kUint:
        write_integer(v.as_uint64(), out_);
        break;
      case Type::kDouble:
        write_double(v.as_double(), out_);
        break;
      case Type::kString:
        write_string(v.as_string(), out_);
        break;
      case Type::kArray:
        array(v.as_array(), level);
        break;
      case Type::kObject:
        object(v.as_object(), level);
        break;
    }
  }

 private:
  void array(const Array& items, std::size_t level) {
    out_ += '[';
    bool first = true;
    for (const Value& item : items) {
      separate(first, level + 1);
      value(item, level + 1);
    }
    close(items.empty(), level, ']');
  }

  void object(const Object& members, std::size_t level) {
    out_ += '{';
    bool first = true;
    for (const auto& [key, item] : members) {
      separate(first, level + 1);
      write_string(key, out_);
      out_ += indented_ ? ": " : ":";
      value(item, level + 1);
    }
    close(members.empty(), level, '}');
  }

  // Before a member or element: the comma, then in the indented form a new line and indent.
  void separate(bool& first, std::size_t level) {
    if (!first) out_ += ',';
    first = false;
    if (indented_) newline(level, out_);
  }

  void close(bool empty, std::size_t level, char bracket) {
    if (indented_ && !empty) newline(level, out_);
    out_ += bracket;
  }

  std::string& out_;
  bool indented_;
};

}  // namespace

std::string Written::take() && {
  const std::shared_ptr<std::string> text = std::move(text_);
  if (text.use_count() == 1) return std::move(*text);
  return *text;
}

void Writer::object_begin() { open(true); }

void Writer::object_end() { close(true, '}'); }

void Writer::array_begin() { open(false); }

void Writer::array_end() { close(false, ']'); }

void Writer::key(std::string_view name) {
  if (open_ == 0 || ((objects_ >> (open_ - 1)) & 1) == 0 || key_written_) misuse("key");
  separate(std::uint64_t{1} << (open_ - 1));
  write_string(name, out_);
  out_ += indented_ ? ": " : ":";
  key_written_ = true;
}

void Writer::value(const Value& v) {
  before_value();
  ValueWriter(out_, indented_).value(v, depth_);
}

void Writer::value(std::string_view text) {
  before_value();
  write_string(text, out_);
}

void Writer::value(std::int64_t number) {
  before_value();
  write_integer(number, out_);
}

void Writer::value(bool flag) {
  before_value();
  out_ += flag ? "true" : "false";
}

void Writer::raw(std::string_view json) {
  before_value();
  out_ += json;
}

// Writes what must come before a value where the writer stands: nothing at the top or after a
// key, a comma and line break between array elements.
void Writer::before_value() {
  if (open_ == 0) {
    if (done_) misuse("a second value at the top");
    done_ = true;
    return;
  }
  const std::uint64_t bit = std::uint64_t{1} << (open_ - 1);
  if ((objects_ & bit) != 0) {
    if (!key_written_) misuse("a member value without its key");
    key_written_ = false;
    return;
  }
  separate(bit);
}

void Writer::separate(std::uint64_t bit) {
  if ((filled_ & bit) != 0) out_ += ',';
  filled_ |= bit;
  if (indented_) newline(depth_, out_);
}

void Writer::open(bool object) {
  before_value();
  if (open_ == 64) misuse("more than 64 levels open");
  const std::uint64_t bit = std::uint64_t{1} << open_;
  objects_ = object ? objects_ | bit : objects_ & ~bit;
  filled_ &= ~bit;
  ++open_;
  ++depth_;
  out_ += object ? '{' : '[';
}

void Writer::close(bool object, char bracket) {
  if (open_ == 0 || (((objects_ >> (open_ - 1)) & 1) != 0) != object || key_written_) {
    misuse("a close that matches no open");
  }
  --open_;
  --depth_;
  if (indented_ && ((filled_ >> open_) & 1) != 0) newline(depth_, out_);
  out_ += bracket;
}

void write_compact(const Value& value, std::string& out) {
  ValueWriter(out, false).value(value, 0);
}

std::string to_compact(const Value& value) {
  std::string out;
  write_compact(value, out);
  return out;
}

void write_indented(const Value& value, std::string& out) {
  ValueWriter(out, true).value(value, 0);
}

std::string to_indented(const Value& value) {
  std::string out;
  write_indented(value, out);
  return out;
}

namespace {

// The first byte at or after `p` that is written escaped, or `end`. Eight bytes at a time: most
// of most texts needs no escape. Covers what whole blocks (below) do not.
const char* find_escape(const char* p, const char* end) {
  while (end - p >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    if (detail::has_escaped_byte(w)) break;
    p += 8;
  }
  while (p != end && kWrittenSize[static_cast<unsigned char>(*p)] == 1) ++p;
  return p;
}

// Bytes taken, beyond its own, by the escape of `byte`.
std::size_t escape_extra(char byte) { return kWrittenSize[static_cast<unsigned char>(byte)] - 1U; }

// Writes the escape of `byte`, a byte that is written escaped, at `to`; returns its end.
char* write_escape(char byte, char* to) {
  const auto c = static_cast<unsigned char>(byte);
  if (c < kControlEscapes.size()) {
    const std::string_view escape = kControlEscapes[c];
    std::memcpy(to, escape.data(), escape.size());
    return to + escape.size();
  }
  *to++ = '\\';
  *to++ = byte;
  return to;
}

// Copies [from, end) to `to`; returns the end of the copy.
char* copy(const char* from, const char* end, char* to) {
  const auto n = static_cast<std::size_t>(end - from);
  std::memcpy(to, from, n);
  return to + n;
}

#if defined(__SSE2__)
constexpr std::size_t kBlock = 16;

// One bit for each of the 16 bytes at `p` that is written escaped. A document written as a
// string has an escape every few bytes, so a block's escapes are taken from its mask one after
// another rather than searched for one at a time.
unsigned escape_mask(const char* p) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // A byte is below 0x20 when the unsigned minimum of it and 0x1F is itself.
  const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x1F)), bytes);
  const __m128i quote = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'));
  const __m128i backslash = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'));
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_or_si128(control, _mm_or_si128(quote, backslash))));
}
#endif

}  // namespace

void write_string(std::string_view text, std::string& out) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  // Measured first, so that the text is written in one pass into room made once: texts written
  // here (a whole document, indented, inside a reply) can be long and full of escapes. Whole
  // blocks go by their masks, the rest a byte or a word at a time.
  std::size_t size = text.size() + 2;
  const char* p = begin;
#if defined(__SSE2__)
  for (; end - p >= static_cast<std::ptrdiff_t>(kBlock); p += kBlock) {
    for (unsigned mask = escape_mask(p); mask != 0; mask &= mask - 1) {
      size += escape_extra(p[std::countr_zero(mask)]);
    }
  }
#endif
  for (p = find_escape(p, end); p != end; p = find_escape(p + 1, end)) size += escape_extra(*p);

  // The callback's second argument is not relied on: g++ 12's library passes the capacity.
  const std::size_t start = out.size();
  out.resize_and_overwrite(start + size, [begin, end, start, size](char* data, std::size_t) {
    char* to = data + start;
    *to++ = '"';
    const char* from = begin;
#if defined(__SSE2__)
    for (; end - from >= static_cast<std::ptrdiff_t>(kBlock); from += kBlock) {
      std::size_t done = 0;
      for (unsigned mask = escape_mask(from); mask != 0; mask &= mask - 1) {
        const auto at = static_cast<std::size_t>(std::countr_zero(mask));
        to = write_escape(from[at], copy(from + done, from + at, to));
        done = at + 1;
      }
      to = copy(from + done, from + kBlock, to);
    }
#endif
    for (;;) {
      const char* stop = find_escape(from, end);
      to = copy(from, stop, to);
      if (stop == end) break;
      to = write_escape(*stop, to);
      from = stop + 1;
    }
    *to = '"';
    return start + size;
  });
}

void write_double(double d, std::string& out) {
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  if (d == 0) {
    out += std::signbit(d) ? "-0.0" : "0.0";
    return;
  }
  // The shortest round-trip digits, in scientific form: "-d.ddde±x".
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  const char* p = buf;
  const char* end = r.ptr;
  if (*p == '-') {
    out += '-';
    ++p;
  }
  const char* e = static_cast<const char*>(std::memchr(p, 'e', static_cast<std::size_t>(end - p)));
  char digits[24];
  std::size_t n = 0;
  for (const char* q = p; q != e; ++q) {
    if (*q != '.') digits[n++] = *q;
  }
  // value = d.ddd x 10^exp; the exponent is "+dd" or "-dd", and the buffer has no terminator.
  const char* exp_begin = e + 1;
  if (*exp_begin == '+') ++exp_begin;
  int exp = 0;
  std::from_chars(exp_begin, end, exp);

  const double magnitude = std::fabs(d);
  if (magnitude >= 1e-5 && magnitude < 1e16) {
    if (exp >= 0) {
      const auto int_digits = static_cast<std::size_t>(exp) + 1;
      if (n <= int_digits) {
        out.append(digits, n);
        append_zeros(int_digits - n, out);
        out += ".0";
      } else {
        out.append(digits, int_digits);
        out += '.';
        out.append(digits + int_digits, n - int_digits);
      }
    } else {
      out += "0.";
      append_zeros(static_cast<std::size_t>(-exp - 1), out);
      out.append(digits, n);
    }
    return;
  }
  out += digits[0];
  if (n > 1) {
    out += '.';
    out.append(digits + 1, n - 1);
  }
  out += 'e';
  write_integer(exp, out);
}

}  // namespace zarn::json
