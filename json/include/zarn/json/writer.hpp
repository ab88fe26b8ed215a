#pragma once
// JSON text: a streaming writer, the Value writers on it and text written already (Written), in
// the compact form (no white space) or the indented form (two spaces a level, ": " after keys).
// Strings escape only '"', '\\' and control characters; everything else, non-ASCII included, is
// written as its UTF-8 bytes. Doubles use the shortest round-trip digits: 210.0, 0.00001, 1e16,
// 1e-7, -0.0; a non-finite double is written null.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "zarn/json/value.hpp"

namespace zarn::json {

// Text that is JSON already, written once and spliced into larger texts as it stands
// (Writer::raw). Copies share the text, which never changes.
class Written {
 public:
  explicit Written(std::string text) : text_(std::make_shared<std::string>(std::move(text))) {}

  [[nodiscard]] std::string_view text() const { return *text_; }
  // The text, moved out when no copy shares it, else copied; this object is left empty.
  [[nodiscard]] std::string take() &&;

 private:
  std::shared_ptr<std::string> text_;  // null only once taken; never changed while shared
};

// Writes one JSON text to the end of a string, a piece at a time: objects, arrays, members and
// values, and text that is JSON already. Values and members must come in an order that makes one
// JSON text (a key before each member value, one value at the top); a writer used out of turn
// aborts the process.
class Writer {
 public:
  enum class Style {
    kCompact,   // no white space
    kIndented,  // two spaces a level, ": " after keys
  };

  // `depth` is the nesting depth at which the text will stand inside a larger indented text:
  // lines after the first are indented for it, so that the text can be spliced in with raw().
  explicit Writer(std::string& out, Style style = Style::kCompact, std::size_t depth = 0)
      : out_(out), indented_(style == Style::kIndented), depth_(depth) {}

  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void object_begin();
  void object_end();
  void array_begin();
  void array_end();
  // The name of the next member of the open object.
  void key(std::string_view name);

  void value(const Value& value);
  void value(std::string_view text);  // a string
  void value(const char* text) { value(std::string_view(text)); }
  void value(const std::string& text) { value(std::string_view(text)); }
  void value(std::int64_t number);
  void value(bool flag);
  // Text that is JSON already, written in this writer's style for the depth it stands at here.
  void raw(std::string_view json);
  void raw(const Written& written) { raw(written.text()); }

 private:
  void before_value();
  // Before a member or element of the open container whose bit is `bit`: a comma unless it is
  // the first, then in the indented form a new line and indent.
  void separate(std::uint64_t bit);
  void open(bool object);
  void close(bool object, char bracket);

  std::string& out_;
  bool indented_;
  std::size_t depth_;  // of the next value written
  // One bit per open object or array, the innermost at bit open_ - 1.
  std::uint64_t objects_ = 0;  // set: an object
  std::uint64_t filled_ = 0;   // set: holds a member or element already
  std::size_t open_ = 0;
  bool key_written_ = false;  // the open object's next member has its key
  bool done_ = false;         // the top-level value is written
};

void write_compact(const Value& value, std::string& out);
[[nodiscard]] std::string to_compact(const Value& value);

void write_indented(const Value& value, std::string& out);
[[nodiscard]] std::string to_indented(const Value& value);

// One string between double quotes, escaped as above.
void write_string(std::string_view text, std::string& out);
// One double in the number form above.
void write_double(double d, std::string& out);

}  // namespace zarn::json
