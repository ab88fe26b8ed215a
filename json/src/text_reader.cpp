/*
 * Reads a JSON text piece by piece as the caller asks for it, using the same token scanners and
 * value reader as parse(). All state is an offset pos_, a stack of open container kinds indexed by
 * depth_, first_ (no item read yet in the innermost container) and colon_owed_ (a key was read,
 * its value was not). A caller opens an object or array, then loops on next_key or next_element
 * until it returns no item, reading each value with a read_ call, skip_value or a nested
 * container; end_object and end_array close one early. Calls out of that order abort, while faults
 * in the text become an Error with line and column.
 */
#include "zarn/json/text_reader.hpp"

#include <string>
#include <utility>

#include "parser.hpp"
#include "scan.hpp"
#include "zarn/base/check.hpp"
#include "zarn/json/decode.hpp"

namespace zarn::json {

namespace {

// Calling the reader out of turn (next_key inside an array, two keys without a value) is a bug
// in the caller, never bad input. Print and abort in every build.
[[noreturn]] void misuse(const char* what) { ZARN_PANIC(std::string("json::TextReader: ") + what); }

// Bytes that can begin a JSON value; '-' and digits begin a number. Used to tell a missing value
// from one of the wrong type.
bool starts_value(char c) {
  switch (c) {
    case '{':
    case '[':
    case '"':
    case 't':
    case 'f':
    case 'n':
    case '-':
      return true;
    default:
      return c >= '0' && c <= '9';
  }
}

}  // namespace

TextReader::TextReader(std::string_view text) : text_(text) {}

std::size_t TextReader::skip_blank(std::size_t from) const {
  while (from < text_.size() && detail::is_blank(text_[from])) ++from;
  return from;
}

// `offset` may equal the text's size, which error_at treats as end of input.
Error TextReader::fault_at(std::size_t offset, std::string_view message) const {
  return detail::error_at(text_, text_.data() + offset, message);
}

// Where the next value starts, reading nothing. `fault` is empty when the text is well formed
// up to `at` (which may be the end of the text).
TextReader::Lookahead TextReader::look() const {
  std::size_t at = skip_blank(pos_);
  // The colon after a key is checked lazily, here, so look and peek can see past it without
  // consuming it; only start_value commits the move.
  if (colon_owed_) {
    if (at == text_.size()) return {at, detail::kEofObject};
    if (text_[at] != ':') return {at, detail::kExpectedColon};
    at = skip_blank(at + 1);
  }
  return {at, {}};
}

// A missing colon reads as kInvalid, the end of the text as kEnd.
TextReader::Kind TextReader::peek() const {
  const Lookahead next = look();
  if (!next.fault.empty()) return Kind::kInvalid;
  return kind_at(next.at);
}

TextReader::Kind TextReader::kind_at(std::size_t at) const {
  if (at == text_.size()) return Kind::kEnd;
  switch (text_[at]) {
    case '{':
      return Kind::kObject;
    case '[':
      return Kind::kArray;
    case '"':
      return Kind::kString;
    case 't':
    case 'f':
      return Kind::kBool;
    case 'n':
      return Kind::kNull;
    default:
      // Only '-' and digits reach here as values, so for example 'x' gives kInvalid.
      return starts_value(text_[at]) ? Kind::kNumber : Kind::kInvalid;
  }
}

// Every read begins here: pos_ moves past white space and any owed colon, and the colon is no
// longer owed.
std::expected<void, Error> TextReader::start_value() {
  const Lookahead next = look();
  if (!next.fault.empty()) return std::unexpected(fault_at(next.at, next.fault));
  pos_ = next.at;
  colon_owed_ = false;
  return {};
}

// Runs one of the token scanners at pos_ and moves past what it read.
template <typename Scan>
std::expected<void, Error> TextReader::scan(Scan&& scan_token) {
  detail::Fault fault;
  const char* end = text_.data() + text_.size();
  const char* p = scan_token(text_.data() + pos_, end, fault);
  // The scanners locate faults by pointer into text_; that is turned back into an offset.
  if (p == nullptr) return std::unexpected(fault_at(fault.at - text_.data(), fault.message));
  pos_ = static_cast<std::size_t>(p - text_.data());
  return {};
}

bool TextReader::next_is(char c) const { return pos_ < text_.size() && text_[pos_] == c; }

std::expected<std::string, Error> TextReader::read_string(std::string_view expected) {
  if (auto s = start_value(); !s) return std::unexpected(s.error());
  // On a mismatch invalid_type reads the value actually found, so the error can name its type.
  if (!next_is('"')) return std::unexpected(invalid_type(expected));
  std::string out;
  auto r = scan([&out](const char* p, const char* end, detail::Fault& fault) {
    return detail::scan_string(p + 1, end, out, fault);
  });
  if (!r) return std::unexpected(r.error());
  return out;
}

std::expected<double, Error> TextReader::read_double(std::string_view expected) {
  if (auto s = start_value(); !s) return std::unexpected(s.error());
  if (kind_at(pos_) != Kind::kNumber) return std::unexpected(invalid_type(expected));
  // The sign is noted before scanning because scan_number turns "-0" into the integer 0.
  const bool negative = next_is('-');
  detail::Number n;
  auto r = scan([&n](const char* p, const char* end, detail::Fault& fault) {
    return detail::scan_number(p, end, n, fault);
  });
  if (!r) return std::unexpected(r.error());
  switch (n.kind) {
    case detail::Number::Kind::kInt:
      // "-0" is the integer 0 as a value, but the nearest double to the text keeps its sign.
      if (n.i == 0 && negative) return -0.0;
      return static_cast<double>(n.i);
    case detail::Number::Kind::kUint:
      // Values above the int64 range become doubles and may round, for example
      // 18446744073709551615 becomes 18446744073709551616.
      return static_cast<double>(n.u);
    case detail::Number::Kind::kDouble:
      break;
  }
  return n.d;
}

std::expected<bool, Error> TextReader::read_bool(std::string_view expected) {
  if (auto s = start_value(); !s) return std::unexpected(s.error());
  // The first letter only chooses the word; scan_literal checks all of it, so "tru" at the end
  // fails with "EOF while parsing a value".
  const bool value = next_is('t');
  if (!value && !next_is('f')) return std::unexpected(invalid_type(expected));
  auto r = scan([value](const char* p, const char* end, detail::Fault& fault) {
    return detail::scan_literal(p, end, value ? "true" : "false", fault);
  });
  if (!r) return std::unexpected(r.error());
  return value;
}

std::expected<void, Error> TextReader::read_null(std::string_view expected) {
  if (auto s = start_value(); !s) return std::unexpected(s.error());
  if (!next_is('n')) return std::unexpected(invalid_type(expected));
  return scan([](const char* p, const char* end, detail::Fault& fault) {
    return detail::scan_literal(p, end, "null", fault);
  });
}

// Returns false, reading nothing, when the next value is not null, including when peek sees a
// fault; that fault then surfaces on the caller's next read.
std::expected<bool, Error> TextReader::take_null() {
  if (peek() != Kind::kNull) return false;
  auto r = read_null();
  if (!r) return std::unexpected(r.error());
  return true;
}

// Reads a whole value at pos_ with the value reader, inside the levels already open; builds it
// into `out` unless that is null.
std::expected<void, Error> TextReader::parse_here(Value* out) {
  // Starting the parser at depth_ makes its nesting limit count the levels this reader has already
  // opened.
  detail::Parser parser(text_, depth_);
  return scan([&](const char* p, const char*, detail::Fault& fault) {
    p = out != nullptr ? parser.read_value(p, *out) : parser.skip_value(p);
    // Only the fault's message and location pass on; the parser's path inside the value is not
    // kept.
    if (p == nullptr) fault = parser.fault();
    return p;
  });
}

std::expected<Value, Error> TextReader::read_value() {
  if (auto s = start_value(); !s) return std::unexpected(s.error());
  Value value;
  if (auto r = parse_here(&value); !r) return std::unexpected(r.error());
  return value;
}

std::expected<void, Error> TextReader::skip_value() {
  if (auto s = start_value(); !s) return std::unexpected(s.error());
  return parse_here(nullptr);
}

std::expected<void, Error> TextReader::begin_object(std::string_view expected) {
  if (auto s = start_value(); !s) return std::unexpected(s.error());
  if (!next_is('{')) return std::unexpected(invalid_type(expected));
  return open(Container::kObject);
}

std::expected<void, Error> TextReader::begin_array(std::string_view expected) {
  if (auto s = start_value(); !s) return std::unexpected(s.error());
  if (!next_is('[')) return std::unexpected(invalid_type(expected));
  return open(Container::kArray);
}

// pos_ moves past the bracket, and first_ makes the next item call accept an item or the close
// with no comma before it.
std::expected<void, Error> TextReader::open(Container kind) {
  if (depth_ == kMaxDepth) return std::unexpected(fault_at(pos_, detail::kRecursionLimit));
  is_object_[depth_] = kind == Container::kObject;
  ++depth_;
  ++pos_;
  first_ = true;
  return {};
}

// The enclosing container has now read an item, so it next expects a comma or its close.
void TextReader::close() {
  --depth_;
  first_ = false;
}

// True only when the innermost open container is of that kind.
bool TextReader::inside(Container kind) const {
  return depth_ > 0 && is_object_[depth_ - 1] == (kind == Container::kObject);
}

std::expected<std::optional<std::string>, Error> TextReader::next_key() {
  if (!inside(Container::kObject) || colon_owed_) misuse("next_key called out of turn");
  auto at = next_item(detail::kObjectBrackets);
  if (!at) return std::unexpected(at.error());
  // No key means '}' was read, and next_item has already closed the object.
  if (!*at) return std::nullopt;
  if (text_[pos_] != '"') return std::unexpected(fault_at(pos_, detail::kKeyMustBeString));
  std::string key;
  auto r = scan([&key](const char* p, const char* end, detail::Fault& fault) {
    return detail::scan_string(p + 1, end, key, fault);
  });
  if (!r) return std::unexpected(r.error());
  first_ = false;
  // The colon is not read here; the next value read, or peek, checks for it.
  colon_owed_ = true;
  return key;
}

// Closes an object before its remaining keys are read: the next byte past white space must be '}',
// and a comma or anything else gets `message`.
std::expected<void, Error> TextReader::end_object(std::string_view message) {
  if (!inside(Container::kObject) || colon_owed_) misuse("end_object called out of turn");
  const std::size_t at = skip_blank(pos_);
  if (at == text_.size()) return std::unexpected(fault_at(at, detail::kEofObject));
  if (text_[at] != '}') return std::unexpected(fault_at(at, message));
  pos_ = at + 1;
  close();
  return {};
}

std::expected<bool, Error> TextReader::next_element() {
  if (!inside(Container::kArray) || colon_owed_) misuse("next_element called out of turn");
  auto at = next_item(detail::kListBrackets);
  if (!at) return std::unexpected(at.error());
  // When closed, next_item has already reset first_ through close().
  if (*at) first_ = false;
  return *at;
}

// Moves to the next member or element, after the comma when one is due: true when one follows
// (pos_ at its first byte), false when the closing bracket was read.
std::expected<bool, Error> TextReader::next_item(const detail::Brackets& brackets) {
  const char* begin = text_.data();
  const char* end = begin + text_.size();
  const char* p = detail::skip_blank(begin + pos_, end);
  bool closed = false;
  detail::Fault fault;
  // After the first item a comma or the close is due; "[1,]" fails with "trailing comma" at the
  // bracket.
  if (!first_) {
    p = detail::next_item(p, end, brackets, closed, fault);
  } else if (p == end) {
    fault = {brackets.eof, end};
    p = nullptr;
  } else {
    // A first item is not checked to start a value here; the caller's next read reports that.
    closed = *p == brackets.close;
  }
  if (p == nullptr) return std::unexpected(fault_at(fault.at - begin, fault.message));
  pos_ = static_cast<std::size_t>(p - begin);
  if (closed) {
    // Moves past the closing bracket before the level is dropped.
    ++pos_;
    close();
  }
  return !closed;
}

// Closes an array before its remaining elements are read. A comma followed by ']' is "trailing
// comma", and a comma followed by a further element is "trailing characters" at that element, so
// "[1, 2]" fails at '2' after reading 1.
std::expected<void, Error> TextReader::end_array() {
  if (!inside(Container::kArray) || colon_owed_) misuse("end_array called out of turn");
  std::size_t at = skip_blank(pos_);
  if (at < text_.size() && text_[at] == ',') {
    at = skip_blank(at + 1);
    if (at < text_.size() && text_[at] == ']') {
      return std::unexpected(fault_at(at, detail::kTrailingComma));
    }
    if (at < text_.size()) return std::unexpected(fault_at(at, detail::kTrailingCharacters));
  }
  if (at == text_.size()) return std::unexpected(fault_at(at, detail::kEofList));
  if (text_[at] != ']') return std::unexpected(fault_at(at, detail::kTrailingCharacters));
  pos_ = at + 1;
  close();
  return {};
}

std::expected<void, Error> TextReader::finish() {
  // Only white space may follow the top-level value.
  if (depth_ != 0 || colon_owed_) misuse("finish called inside a value");
  const std::size_t at = skip_blank(pos_);
  if (at != text_.size()) return std::unexpected(fault_at(at, detail::kTrailingCharacters));
  pos_ = at;
  return {};
}

Error TextReader::error(std::string message) const {
  if (pos_ == 0) return Error{.message = std::move(message), .line = 1, .column = 0, .path = {}};
  return fault_at(pos_ - 1, message);
}

// Locates `message` at the first byte of the next value, but a fault in the text up to there, a
// missing value or a byte that cannot start one is reported instead.
Error TextReader::error_at_value(std::string message) const {
  const Lookahead next = look();
  if (!next.fault.empty()) return fault_at(next.at, next.fault);
  if (next.at == text_.size()) return fault_at(next.at, detail::kEofValue);
  if (!starts_value(text_[next.at])) return fault_at(next.at, detail::kExpectedValue);
  return fault_at(next.at, message);
}

// Consumes what it inspects, so the reader has moved on once the error is made.
Error TextReader::invalid_type(std::string_view expected) {
  if (auto s = start_value(); !s) return s.error();
  if (pos_ == text_.size()) return fault_at(pos_, detail::kEofValue);
  if (next_is('[') || next_is('{')) {
    // Only the bracket is read: the fault is seen there, whatever the value holds.
    const Value shape = next_is('[') ? Value(Array{}) : Value(Object{});
    ++pos_;
    return error(json::invalid_type(shape, expected));
  }
  Value found;
  // A scalar is read in full, so its own syntax faults win and the type error falls at its last
  // byte.
  if (auto r = parse_here(&found); !r) return r.error();
  return error(json::invalid_type(found, expected));
}

}  // namespace zarn::json
