#pragma once
// Reading records out of parsed values, with the reader's own messages:
//   "invalid type: integer `5`, expected a string", "missing field `name`",
//   "invalid length 0, expected struct CallToolParams with 2 elements",
//   "invalid length 5, expected fewer elements in array", "invalid value: integer `4294967296`,
//   expected i32", "unknown variant `UI`, expected one of `ui`, `deck`".
// Texts made here carry no position: they describe a value, not text. Records are read by
// name from a table of rows (read_record), from a parsed value or straight from text.
// The messages and type words here ("f64", "i32", "sequence", "map", "struct X") are fixed for
// compatibility with the desktop application and its stored data: never reword them.

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "zarn/json/value.hpp"

namespace zarn::json {

// What a value is, in the reader's words: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"x\"" (escaped as the writer escapes), "sequence", "map".
[[nodiscard]] std::string describe(const Value& found);

[[nodiscard]] std::string invalid_type(const Value& found, std::string_view expected);
[[nodiscard]] std::string invalid_value(const Value& found, std::string_view expected);
[[nodiscard]] std::string missing_field(std::string_view name);
[[nodiscard]] std::string duplicate_field(std::string_view name);
[[nodiscard]] std::string invalid_length(std::size_t n, std::string_view expected);
[[nodiscard]] std::string unknown_variant(std::string_view name, std::string_view expected);
// The {expected} of unknown_variant for a list of names: "`react`", "`auto` or `user`",
// "one of `px`, `mm`, `in`".
[[nodiscard]] std::string one_of(std::span<const std::string_view> names);

// What reading a record or one of its members from a parsed value gives: nothing, or the
// reader's text.
using ReadResult = std::expected<void, std::string>;

// How a record reader treats what its table does not provide for. Messages read from parsed
// values take the defaults; stored documents read straight from text reject repeated keys and
// stop at the first element past the table.
enum class RepeatedKey {
  kLastCounts,      // each occurrence is read in turn, so the last value stays
  kDuplicateField,  // "duplicate field `{name}`" at the second occurrence
};
enum class LongArray {
  kFewerElements,      // "invalid length {size}, expected fewer elements in array", once the
                       // whole array has been read
  kTrailingCharacters  // "trailing characters" (or "trailing comma") at the element past the table
};
struct RecordRules {
  RepeatedKey repeated_key = RepeatedKey::kLastCounts;
  LongArray long_array = LongArray::kFewerElements;
};

// What read_record walks: a parsed Value (specialised below) or a TextReader (text_reader.hpp).
// Each gives its member readers' input type (`Input`), its result type (`Result`) and the steps
// of a record walk.
template <class Reader>
class RecordSource;

// One member of a record T read from `Reader`: its name, whether it must be present, and how a
// value is stored into T. A required member has no default.
template <class T, class Reader = Value>
struct RecordField {
  std::string_view name;
  bool required;
  typename RecordSource<Reader>::Result (*read)(typename RecordSource<Reader>::Input in, T& out);
};

// Member readers for the rows of a record table, each failing with the reader's text.
// A string: "invalid type: {found}, expected a string" otherwise.
[[nodiscard]] ReadResult read_string(Value&& value, std::string& out);
// "invalid type: {found}, expected a boolean" for anything but true or false.
[[nodiscard]] ReadResult read_bool(Value&& value, bool& out);
// A 32-bit signed integer: "invalid type: {found}, expected i32" for a value that is not an
// integer, "invalid value: {found}, expected i32" for an integer out of range.
[[nodiscard]] ReadResult read_i32(Value&& value, std::int32_t& out);
// Any value, as it is. Never fails.
[[nodiscard]] ReadResult read_value(Value&& value, Value& out);

namespace detail {
// The parts of a member reader's type `Result (*)(Input, Target&)`.
template <class F>
struct MemberReader;
template <class R, class In, class Target>
struct MemberReader<R (*)(In, Target&)> {
  using Result = R;
  using Input = In;
  using Type = Target;
};
template <class M>
struct MemberOf;
template <class M, class C>
struct MemberOf<M C::*> {
  using Class = C;
};
}  // namespace detail

// A row's reader that stores into one data member with a member reader, for either reader:
// {"method", true, read_member<&Request::method, read_string>}.
template <auto Member, auto Reader, class R = detail::MemberReader<decltype(Reader)>>
[[nodiscard]] typename R::Result read_member(
    typename R::Input in, typename detail::MemberOf<decltype(Member)>::Class& out) {
  return Reader(std::forward<typename R::Input>(in), out.*Member);
}

// A member reader for a value that may be null, null meaning absent: null clears `out`;
// anything else is read by `Reader` into a fresh value, which replaces `out` once read whole.
// read_optional<read_string> reads a std::optional<std::string>.
template <auto Reader, class R = detail::MemberReader<decltype(Reader)>>
[[nodiscard]] typename R::Result read_optional(typename R::Input in,
                                               std::optional<typename R::Type>& out) {
  using Source = RecordSource<std::remove_cvref_t<typename R::Input>>;
  auto null = Source::take_null(in);
  if (!null) return std::unexpected(std::move(null).error());
  if (*null) {
    out.reset();
    return {};
  }
  typename R::Type value{};
  if (auto read = Reader(std::forward<typename R::Input>(in), value); !read) return read;
  out = std::move(value);
  return {};
}

namespace detail {
// "invalid length {index}, expected struct {type_name} with {count} element(s)".
[[nodiscard]] std::string record_too_short(std::size_t index, std::string_view type_name,
                                           std::size_t count);
// "invalid length {size}, expected fewer elements in array".
[[nodiscard]] std::string record_too_long(std::size_t size);
// "invalid type: {found}, expected struct {type_name}".
[[nodiscard]] std::string not_a_record(const Value& found, std::string_view type_name);

template <class Source, class Field, std::size_t N, class T>
[[nodiscard]] typename Source::Result read_fields(Source& in, std::string_view type_name,
                                                  const std::array<Field, N>& fields, T& out,
                                                  RecordRules rules) {
  if (in.at_array()) {
    if (auto begun = in.begin_array(type_name); !begun) return begun;
    for (std::size_t i = 0; i < N; ++i) {
      auto more = in.next_element();
      if (!more) return std::unexpected(std::move(more).error());
      if (!*more) {
        for (; i < N; ++i) {
          if (fields[i].required) return in.fail(record_too_short(i, type_name, N));
        }
        return {};
      }
      if (auto read = in.read(fields[i], out); !read) return read;
    }
    return in.end_array(rules.long_array, N);
  }
  if (auto begun = in.begin_object(type_name); !begun) return begun;
  std::bitset<N> seen;
  for (;;) {
    auto key = in.next_key();
    if (!key) return std::unexpected(std::move(key).error());
    if (!*key) break;
    std::size_t i = 0;
    while (i < N && fields[i].name != **key) ++i;
    if (i == N) {
      if (auto skipped = in.skip_value(); !skipped) return skipped;
      continue;
    }
    if (seen.test(i) && rules.repeated_key == RepeatedKey::kDuplicateField) {
      return in.fail(duplicate_field(fields[i].name));
    }
    seen.set(i);
    if (auto read = in.read(fields[i], out); !read) return read;
  }
  for (std::size_t i = 0; i < N; ++i) {
    if (fields[i].required && !seen.test(i)) return in.fail(missing_field(fields[i].name));
  }
  return {};
}
}  // namespace detail

// Reads a record named `type_name` ("JsonRpcRequest") into `out`, whose members start at their
// defaults, from a parsed value (`std::move(value)`, whose member values are moved out) or from
// a TextReader (text_reader.hpp; its errors then carry the position where reading stopped).
// `fields` holds RecordField<T, Reader> rows, or rows of any type with the same three members.
//  - object: members in order; names matched exactly; unknown names skipped; a repeated name
//    as `rules` say (a parsed value has already kept only the last one); after the last member,
//    the first required field (table order) not seen gives "missing field".
//  - array: element i is field i; an array that ends before a required field gives
//    "invalid length {index of that field}, expected struct {type_name} with {N} elements";
//    elements past N as `rules` say, once the first N have been read.
//  - anything else: "invalid type: {found}, expected struct {type_name}".
// Stops at the first error.
template <class Reader, class Field, std::size_t N, class T>
[[nodiscard]] typename RecordSource<std::remove_cvref_t<Reader>>::Result read_record(
    Reader&& in, std::string_view type_name, const std::array<Field, N>& fields, T& out,
    RecordRules rules = {}) {
  RecordSource<std::remove_cvref_t<Reader>> source(std::forward<Reader>(in));
  return detail::read_fields(source, type_name, fields, out, rules);
}

// The record walk over a parsed value.
template <>
class RecordSource<Value> {
 public:
  using Input = Value&&;
  using Result = ReadResult;

  explicit RecordSource(Value&& value) : value_(value) {}

  [[nodiscard]] static std::expected<bool, std::string> take_null(const Value& value) {
    return value.is_null();
  }

  [[nodiscard]] bool at_array() const { return value_.is_array(); }
  [[nodiscard]] Result begin_array(std::string_view) {
    items_ = value_.if_array();
    return {};
  }
  [[nodiscard]] std::expected<bool, std::string> next_element() {
    if (next_ == items_->size()) return false;
    current_ = &(*items_)[next_++];
    return true;
  }
  [[nodiscard]] Result end_array(LongArray rule, std::size_t) const {
    if (next_ == items_->size()) return {};
    if (rule == LongArray::kTrailingCharacters) return fail("trailing characters");
    return fail(detail::record_too_long(items_->size()));
  }

  [[nodiscard]] Result begin_object(std::string_view type_name) {
    members_ = value_.if_object();
    if (members_ == nullptr) return fail(detail::not_a_record(value_, type_name));
    member_ = members_->begin();
    return {};
  }
  [[nodiscard]] std::expected<std::optional<std::string_view>, std::string> next_key() {
    if (member_ == members_->end()) return std::nullopt;
    current_ = &member_->second;
    return std::string_view((member_++)->first);
  }
  [[nodiscard]] static Result skip_value() { return {}; }

  template <class Field, class T>
  [[nodiscard]] Result read(const Field& field, T& out) {
    return field.read(std::move(*current_), out);
  }
  [[nodiscard]] static Result fail(std::string message) {
    return std::unexpected(std::move(message));
  }

 private:
  Value& value_;
  Array* items_ = nullptr;
  std::size_t next_ = 0;
  Object* members_ = nullptr;
  Object::iterator member_;
  Value* current_ = nullptr;
};

}  // namespace zarn::json
