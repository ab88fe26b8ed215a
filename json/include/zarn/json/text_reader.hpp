#pragma once
// Reading a typed record straight from JSON text, value by value, so that every error carries
// the position where reading stopped ("missing field `id` at line 3 column 1"). The caller
// walks objects member by member and arrays element by element and decides what each value
// must be; syntax faults use the same messages and positions as parse().
// One reader reads one text, which must outlive it. Not thread-safe.
//
// Positions: an error built by the reader about text it has read points at the last byte of
// that text (the closing quote of a key, the '}' after the last member, the last digit of a
// number); a fault seen in the next byte points at that byte; end of text points past the
// last byte. Lines count from 1, columns are 1-based bytes of the line.
//
// The messages, type words ("f64", "sequence", "map") and positions are fixed for compatibility
// with the desktop application and its stored data: never reword them.

#include <bitset>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "zarn/json/decode.hpp"
#include "zarn/json/error.hpp"
#include "zarn/json/reader.hpp"
#include "zarn/json/value.hpp"

namespace zarn::json {

namespace detail {
struct Brackets;
}  // namespace detail

class TextReader {
 public:
  // What the next value is, judged by its first byte after white space (and after the ':' that
  // follows a key just read). kEnd: the text has ended. kInvalid: the byte starts no value, or
  // the ':' after a key is missing; reading the value then gives the syntax error.
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject, kEnd, kInvalid };

  explicit TextReader(std::string_view text);
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  // Looks at the next value without reading anything.
  [[nodiscard]] Kind peek() const;

  // Scalars. A well-formed value of another kind gives "invalid type: {found}, expected
  // {expected}" (see invalid_type); malformed text gives its syntax error.
  [[nodiscard]] std::expected<std::string, Error> read_string(
      std::string_view expected = "a string");
  // Any JSON number, integer or not, as the nearest double; "number out of range" beyond the
  // double range.
  [[nodiscard]] std::expected<double, Error> read_double(std::string_view expected = "f64");
  [[nodiscard]] std::expected<bool, Error> read_bool(std::string_view expected = "a boolean");
  [[nodiscard]] std::expected<void, Error> read_null(std::string_view expected = "unit");
  // Reads the next value when it is null and returns true; otherwise reads nothing and returns
  // false. For optional members where null means absent.
  [[nodiscard]] std::expected<bool, Error> take_null();
  // Any value, whole, as a Value. Its arrays and objects count toward the nesting limit.
  [[nodiscard]] std::expected<Value, Error> read_value();
  // Any value, checked and discarded ("recursion limit exceeded" past kMaxDepth levels,
  // counting the levels the reader is already inside).
  [[nodiscard]] std::expected<void, Error> skip_value();

  // Objects. begin_object reads '{' (anything else: invalid_type(expected)). Then call next_key
  // until it returns nullopt, which means the closing '}' was read; after each key, read or
  // skip exactly one value before calling next_key again.
  [[nodiscard]] std::expected<void, Error> begin_object(std::string_view expected);
  // The next member's name, or nullopt at the end of the object. Faults: "expected `,` or `}`",
  // "key must be a string", "trailing comma", "EOF while parsing an object"; the ':' after the
  // name is read with the value ("expected `:`"), so an error built right after this call
  // (error()) points at the name's closing quote.
  [[nodiscard]] std::expected<std::optional<std::string>, Error> next_key();
  // Closes an object whose wanted members have all been read (instead of a last next_key):
  // white space then '}' ends it; any other byte gives `message` at that byte, end of text
  // "EOF while parsing an object". For {"name": null} forms: end_object("expected value").
  [[nodiscard]] std::expected<void, Error> end_object(std::string_view message);

  // Arrays. begin_array reads '[' (anything else: invalid_type(expected)). next_element returns
  // true when an element follows (read or skip it next), false when the closing ']' was read.
  [[nodiscard]] std::expected<void, Error> begin_array(std::string_view expected);
  [[nodiscard]] std::expected<bool, Error> next_element();
  // Closes an array whose wanted elements have all been read: ']' ends it; a ',' then ']' gives
  // "trailing comma"; a further element or any other byte gives "trailing characters";
  // end of text "EOF while parsing a list".
  [[nodiscard]] std::expected<void, Error> end_array();

  // After the top-level value: only white space may follow, else "trailing characters".
  [[nodiscard]] std::expected<void, Error> finish();

  // Errors. `error` places the message at the last byte read ("missing field `x`" right after
  // next_key returned nullopt, "duplicate field `x`" right after next_key returned the name,
  // "unknown variant `x`, ..." right after read_string).
  [[nodiscard]] Error error(std::string message) const;
  // An error about the next value, without reading it: at its first byte. When there is no
  // well-formed start of a value there (missing ':', a byte that starts no value, end of text),
  // the syntax error instead ("expected `:`", "expected value", "EOF while parsing a value").
  [[nodiscard]] Error error_at_value(std::string message) const;
  // "invalid type: {found}, expected {expected}" for the next value: a scalar is read whole and
  // described as decode.hpp's describe() does ("integer `5`", "string \"x\"", "null"); for an
  // array or object only the bracket is read ("sequence", "map"). The error points at the last
  // byte read. Malformed text gives its syntax error instead. Ends the reading.
  [[nodiscard]] Error invalid_type(std::string_view expected);

 private:
  enum class Container : bool { kArray, kObject };

  struct Lookahead {
    std::size_t at;          // offset of the next value's first byte, or of the fault
    std::string_view fault;  // empty when the text is well formed up to `at`
  };

  [[nodiscard]] Lookahead look() const;
  [[nodiscard]] Kind kind_at(std::size_t at) const;
  // Reads the ':' owed after a key (if any) and the white space before the next value.
  [[nodiscard]] std::expected<void, Error> start_value();
  template <typename Scan>
  [[nodiscard]] std::expected<void, Error> scan(Scan&& scan_token);
  [[nodiscard]] std::expected<void, Error> parse_here(Value* out);
  [[nodiscard]] std::expected<void, Error> open(Container kind);
  void close();
  [[nodiscard]] bool inside(Container kind) const;
  [[nodiscard]] std::expected<bool, Error> next_item(const detail::Brackets& brackets);
  [[nodiscard]] bool next_is(char c) const;
  [[nodiscard]] Error fault_at(std::size_t offset, std::string_view message) const;
  [[nodiscard]] std::size_t skip_blank(std::size_t from) const;

  std::string_view text_;
  std::size_t pos_ = 0;                   // bytes read so far
  std::size_t depth_ = 0;                 // open arrays and objects
  bool colon_owed_ = false;               // a key was read; its ':' and value come next
  bool first_ = false;                    // the innermost container has had no member/element yet
  std::bitset<kMaxDepth + 1> is_object_;  // per open level: object (1) or array (0)
};

// The record walk over text (see read_record in decode.hpp): every error carries the position
// where reading stopped.
template <>
class RecordSource<TextReader> {
 public:
  using Input = TextReader&;
  using Result = std::expected<void, Error>;

  explicit RecordSource(TextReader& reader) : r_(reader) {}

  [[nodiscard]] static std::expected<bool, Error> take_null(TextReader& reader) {
    return reader.take_null();
  }

  [[nodiscard]] bool at_array() const { return r_.peek() == TextReader::Kind::kArray; }
  [[nodiscard]] Result begin_array(std::string_view type_name) {
    return r_.begin_array(struct_name(type_name));
  }
  [[nodiscard]] std::expected<bool, Error> next_element() { return r_.next_element(); }
  // `read` elements have been read; the array may go on.
  [[nodiscard]] Result end_array(LongArray rule, std::size_t read) {
    if (rule == LongArray::kTrailingCharacters) return r_.end_array();
    std::size_t size = read;
    for (;;) {
      auto more = r_.next_element();
      if (!more) return std::unexpected(std::move(more).error());
      if (!*more) break;
      if (auto skipped = r_.skip_value(); !skipped) return skipped;
      ++size;
    }
    if (size == read) return {};
    return fail(detail::record_too_long(size));
  }

  [[nodiscard]] Result begin_object(std::string_view type_name) {
    return r_.begin_object(struct_name(type_name));
  }
  [[nodiscard]] std::expected<std::optional<std::string>, Error> next_key() {
    return r_.next_key();
  }
  [[nodiscard]] Result skip_value() { return r_.skip_value(); }

  template <class Field, class T>
  [[nodiscard]] Result read(const Field& field, T& out) {
    return field.read(r_, out);
  }
  [[nodiscard]] Result fail(std::string message) const {
    return std::unexpected(r_.error(std::move(message)));
  }

 private:
  [[nodiscard]] static std::string struct_name(std::string_view type_name) {
    std::string out = "struct ";
    out += type_name;
    return out;
  }

  TextReader& r_;
};

// A row of a record table read straight from text.
template <class T>
using TextField = RecordField<T, TextReader>;

}  // namespace zarn::json
