/*
 * Builds the text of one log line: a UTC timestamp, a level column five characters wide, the
 * message, and each field as name=value, optionally wrapped in ANSI escape sequences. append_line
 * drives the helpers in that order. append_timestamp keeps a per-thread cache of the formatted
 * date and time of day, so most calls only format the microseconds. With color off, no escape byte
 * is written.
 */
#include "line_format.hpp"

#include <charconv>
#include <cstdint>
#include <type_traits>

#include "zarn/base/debug_quote.hpp"

namespace zarn::log::detail {

namespace {

constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kDim = "\x1b[2m";
constexpr std::string_view kItalic = "\x1b[3m";

struct LevelStyle {
  std::string_view text;  // right-aligned in five characters
  std::string_view color;
};

LevelStyle level_style(Level level) {
  switch (level) {
    case Level::kTrace:
      return {"TRACE", "\x1b[35m"};
    case Level::kDebug:
      return {"DEBUG", "\x1b[34m"};
    case Level::kInfo:
      return {" INFO", "\x1b[32m"};
    case Level::kWarn:
      return {" WARN", "\x1b[33m"};
    case Level::kError:
      return {"ERROR", "\x1b[31m"};
  }
  // Reached only for a Level value outside the named enumerators, which is then shown as ERROR.
  return {"ERROR", "\x1b[31m"};
}

void append_styled(std::string& out, std::string_view style, std::string_view text, bool color) {
  if (!color) {
    out += text;
    return;
  }
  out += style;
  out += text;
  out += kReset;
}

template <typename Int>
void append_decimal(std::string& out, Int value) {
  char buf[24];
  // 24 bytes hold any 64-bit integer in decimal with its sign (at most 20 characters), so to_chars
  // always has room.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, end);
}

void append_digits(std::string& out, long value, int width) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  // Zero-pads on the left up to width: value 7 with width 2 gives "07", and a value already as
  // wide or wider is written unchanged.
  for (auto n = end - buf; n < width; ++n) out += '0';
  out.append(buf, end);
}

void append_field_name(std::string& out, std::string_view name, std::string_view suffix,
                       bool color) {
  if (color) out += kItalic;
  out += name;
  out += suffix;
  if (color) out += kReset;
  // With colour, the name is italic and the '=' dim, each closed by its own reset.
  append_styled(out, kDim, "=", color);
}

void append_value(std::string& out, std::string_view name, const Field& field, bool color) {
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        // Display and DebugText go out verbatim; only Quoted text passes through the escaping
        // helper.
        if constexpr (std::is_same_v<T, Display> || std::is_same_v<T, DebugText>) {
          out += v.text;
        } else if constexpr (std::is_same_v<T, Quoted>) {
          base::append_debug_quoted(out, v.text);
        } else if constexpr (std::is_same_v<T, bool>) {
          out += v ? "true" : "false";
        } else if constexpr (std::is_same_v<T, ErrorValue>) {
          out += v.message;
          if (!v.causes.empty()) {
            out += ' ';
            // Causes follow under the name plus ".sources": message "query failed" with causes a
            // and b gives "query failed error.sources=[a, b]".
            append_field_name(out, name, ".sources", color);
            out += '[';
            for (std::size_t i = 0; i < v.causes.size(); ++i) {
              if (i > 0) out += ", ";
              out += v.causes[i];
            }
            out += ']';
          }
        } else {
          // The remaining alternatives are integer types, written in decimal.
          append_decimal(out, v);
        }
      },
      field.value);
}

}  // namespace

void append_timestamp(std::string& out, const std::timespec& now) {
  // A nanosecond part outside 0..999999999 is not a valid time, so nothing is formatted.
  if (now.tv_nsec < 0 || now.tv_nsec >= 1'000'000'000) {
    out += "<unknown time>";
    return;
  }
  // The date and time of day change once a second; gmtime_r takes a process-wide lock, which
  // threads logging at once would contend for on every line.
  // Plain data, so that a line logged while the thread exits still finds it.
  thread_local std::time_t cached_second = 0;
  thread_local char cached[20];  // "YYYY-MM-DDTHH:MM:SS" of cached_second
  thread_local bool has_cached = false;
  // The cached text is rebuilt only when the second changes; within one second, every call reuses
  // it.
  if (!has_cached || cached_second != now.tv_sec) {
    std::tm tm{};
    // tm_year counts from 1900, so this keeps the year within 0..9999 and the text within the 19
    // characters of cached.
    if (gmtime_r(&now.tv_sec, &tm) == nullptr || tm.tm_year < -1900 || tm.tm_year > 9999 - 1900) {
      out += "<unknown time>";
      return;
    }
    std::string text;
    append_digits(text, tm.tm_year + 1900L, 4);
    text += '-';
    append_digits(text, tm.tm_mon + 1, 2);
    text += '-';
    append_digits(text, tm.tm_mday, 2);
    text += 'T';
    append_digits(text, tm.tm_hour, 2);
    text += ':';
    append_digits(text, tm.tm_min, 2);
    text += ':';
    append_digits(text, tm.tm_sec, 2);
    // copy writes the 19 characters without a terminator, and only those 19 are appended below.
    text.copy(cached, sizeof cached);
    cached_second = now.tv_sec;
    has_cached = true;
  }
  out.append(cached, sizeof cached - 1);
  out += '.';
  // Dividing by 1000 truncates to microseconds: 123456789 ns gives 123456.
  append_digits(out, now.tv_nsec / 1000, 6);
  out += 'Z';
}

void append_line(std::string& out, const std::timespec& now, Level level, std::string_view message,
                 std::span<const Field> fields, bool color) {
  if (color) out += kDim;
  append_timestamp(out, now);
  if (color) out += kReset;
  out += ' ';
  LevelStyle style = level_style(level);
  append_styled(out, style.color, style.text, color);
  out += ' ';
  out += message;
  for (const Field& field : fields) {
    std::string_view name = field.name;
    // Fields named log.* are not shown, and a field named message is written bare, without name=.
    if (name.starts_with("log.")) continue;
    out += ' ';
    if (name != "message") {
      // The r# prefix is removed before the name is used, so the .sources label of an error field
      // is built from the shorter name as well.
      if (name.starts_with("r#")) name.remove_prefix(2);
      append_field_name(out, name, {}, color);
    }
    append_value(out, name, field, color);
  }
  out += '\n';
}

}  // namespace zarn::log::detail
