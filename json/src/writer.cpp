#include "zarn/json/writer.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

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

class Writer {
 public:
  Writer(std::string& out, bool indented) : out_(out), indented_(indented) {}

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
    if (indented_) newline(level);
  }

  void close(bool empty, std::size_t level, char bracket) {
    if (indented_ && !empty) newline(level);
    out_ += bracket;
  }

  void newline(std::size_t level) {
    out_ += '\n';
    out_.append(2 * level, ' ');
  }

  std::string& out_;
  bool indented_;
};

}  // namespace

void write_compact(const Value& value, std::string& out) { Writer(out, false).value(value, 0); }

std::string to_compact(const Value& value) {
  std::string out;
  write_compact(value, out);
  return out;
}

void write_indented(const Value& value, std::string& out) { Writer(out, true).value(value, 0); }

void write_indented(const Value& value, std::size_t depth, std::string& out) {
  Writer(out, true).value(value, depth);
}

std::string indented_object(
    std::span<const std::pair<std::string_view, std::string_view>> members) {
  if (members.empty()) return "{}";
  std::size_t size = 3;
  for (const auto& [key, text] : members) size += key.size() + text.size() + 10;
  std::string out;
  out.reserve(size);
  out += '{';
  bool first = true;
  for (const auto& [key, text] : members) {
    if (!first) out += ',';
    first = false;
    out += "\n  ";
    write_string(key, out);
    out += ": ";
    out += text;
  }
  out += "\n}";
  return out;
}

std::string to_indented(const Value& value) {
  std::string out;
  write_indented(value, out);
  return out;
}

// The first byte at or after `p` that is written escaped, or `end`. Eight bytes at a time: most
// of most texts needs no escape.
const char* find_escape(const char* p, const char* end) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighs = 0x8080808080808080;
  // A high bit for each zero byte of `w` (and perhaps for bytes after one).
  auto zero_bytes = [](std::uint64_t w) { return (w - kOnes) & ~w & kHighs; };
  while (end - p >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    const std::uint64_t control = (w - 0x20 * kOnes) & ~w & kHighs;  // bytes below 0x20
    if ((control | zero_bytes(w ^ ('"' * kOnes)) | zero_bytes(w ^ ('\\' * kOnes))) != 0) break;
    p += 8;
  }
  while (p != end && kWrittenSize[static_cast<unsigned char>(*p)] == 1) ++p;
  return p;
}

void write_string(std::string_view text, std::string& out) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  // Measured first, so that the text is written in one pass into room made once: texts written
  // here (a whole document, indented, inside a reply) can be long and full of escapes.
  std::size_t size = text.size() + 2;
  for (const char* p = find_escape(begin, end); p != end; p = find_escape(p + 1, end)) {
    size += kWrittenSize[static_cast<unsigned char>(*p)] - 1;
  }
  // The callback's second argument is not relied on: g++ 12's library passes the capacity.
  const std::size_t start = out.size();
  out.resize_and_overwrite(start + size, [begin, end, start, size](char* data, std::size_t) {
    char* to = data + start;
    *to++ = '"';
    for (const char* from = begin;;) {
      const char* stop = find_escape(from, end);
      std::memcpy(to, from, static_cast<std::size_t>(stop - from));
      to += stop - from;
      if (stop == end) break;
      const auto byte = static_cast<unsigned char>(*stop);
      if (byte < kControlEscapes.size()) {
        const std::string_view escape = kControlEscapes[byte];
        std::memcpy(to, escape.data(), escape.size());
        to += escape.size();
      } else {
        *to++ = '\\';
        *to++ = *stop;
      }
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
