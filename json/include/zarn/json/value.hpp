#pragma once
// The JSON value: null, boolean, integer (signed or unsigned 64-bit), double, string, array and
// an object that keeps its members in insertion order. Plain value semantics; not thread-safe
// for concurrent mutation, safe to read from many threads.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace zarn::json {

class Value;
class Object;

namespace detail {
class KeyIndex;
}  // namespace detail

using Array = std::vector<Value>;

// An object's members in insertion order. Setting a key that is already present replaces the
// value in place, so a repeated key keeps its first position and its last value. Objects of
// many members keep a hash index under a per-process secret hash, so lookups stay fast whatever
// keys a client chose; keys must therefore not be changed through iterators (values may be).
class Object {
 public:
  using Member = std::pair<std::string, Value>;
  using iterator = std::vector<Member>::iterator;
  using const_iterator = std::vector<Member>::const_iterator;

  Object() = default;
  Object(std::initializer_list<Member> members);
  // Takes the members in order; a repeated key keeps its first position and its last value.
  explicit Object(std::vector<Member> members);
  Object(const Object& other);
  Object& operator=(const Object& other);
  Object(Object&&) noexcept = default;
  Object& operator=(Object&&) noexcept = default;
  ~Object() = default;

  // Inserts the member at the end, or replaces the value of an existing key in place.
  // Returns the stored value.
  Value& set(std::string key, Value value);
  // The value of `key`, and true when it was not there before and a null member was appended
  // for it; false when the key was present (its value is left as it was, and `key` is not
  // moved from).
  std::pair<Value*, bool> try_emplace(std::string&& key);
  // Appends without looking for an existing key; the caller guarantees the key is new.
  Value& append_unchecked(std::string key, Value value);

  [[nodiscard]] const Value* find(std::string_view key) const;
  [[nodiscard]] Value* find(std::string_view key);
  [[nodiscard]] bool contains(std::string_view key) const { return find(key) != nullptr; }
  // Removes the member; returns whether it was present.
  bool erase(std::string_view key);

  // Defined after Value: a member of std::vector<Member> may need Value complete.
  [[nodiscard]] std::size_t size() const;
  [[nodiscard]] bool empty() const;
  void reserve(std::size_t n);
  void shrink_to_fit();

  iterator begin();
  iterator end();
  const_iterator begin() const;
  const_iterator end() const;

  // Equal when the members are equal in the same order.
  friend bool operator==(const Object& a, const Object& b);

 private:
  friend class detail::KeyIndex;

  // Indexes members_.back(), just appended.
  void index_last();
  // Returns false, leaving no index, when two members share a key.
  bool rebuild_index();
  [[nodiscard]] bool has_repeated_key() const;

  // Deletes the index where its type is complete, so that the members above stay inline.
  struct DeleteIndex {
    void operator()(detail::KeyIndex* index) const;
  };

  std::vector<Member> members_;
  // Only objects of kIndexedFrom members or more have an index; small ones are scanned.
  // Held by pointer so that an Object is no larger than a std::string and Value stays 40 bytes.
  std::unique_ptr<detail::KeyIndex, DeleteIndex> index_;
};

enum class Type { kNull, kBool, kInt, kUint, kDouble, kString, kArray, kObject };

class Value {
 public:
  Value() noexcept = default;
  Value(std::nullptr_t) noexcept {}
  Value(bool b) noexcept : v_(b) {}
  Value(int i) noexcept : v_(static_cast<std::int64_t>(i)) {}
  Value(long i) noexcept : v_(static_cast<std::int64_t>(i)) {}
  Value(long long i) noexcept : v_(static_cast<std::int64_t>(i)) {}
  Value(unsigned i) noexcept : v_(static_cast<std::int64_t>(i)) {}
  // Unsigned values that fit a signed 64-bit integer are held as signed, so that equal numbers
  // compare equal whatever type they were built from.
  Value(unsigned long u) noexcept { set_unsigned(u); }
  Value(unsigned long long u) noexcept { set_unsigned(u); }
  Value(double d) noexcept : v_(d) {}
  Value(std::string s) noexcept : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(Array a) noexcept : v_(std::move(a)) {}
  Value(Object o) noexcept : v_(std::move(o)) {}

  [[nodiscard]] Type type() const { return static_cast<Type>(v_.index()); }

  [[nodiscard]] bool is_null() const { return type() == Type::kNull; }
  [[nodiscard]] bool is_bool() const { return type() == Type::kBool; }
  // kInt or kUint.
  [[nodiscard]] bool is_integer() const { return type() == Type::kInt || type() == Type::kUint; }
  [[nodiscard]] bool is_double() const { return type() == Type::kDouble; }
  [[nodiscard]] bool is_string() const { return type() == Type::kString; }
  [[nodiscard]] bool is_array() const { return type() == Type::kArray; }
  [[nodiscard]] bool is_object() const { return type() == Type::kObject; }

  // Accessors; calling one for another type is a programming error (checked).
  [[nodiscard]] bool as_bool() const;
  // kInt only: a signed integer, or an unsigned one that fits.
  [[nodiscard]] std::int64_t as_int64() const;
  // kUint holds values above INT64_MAX only.
  [[nodiscard]] std::uint64_t as_uint64() const;
  // kDouble as is, integers converted.
  [[nodiscard]] double as_double() const;
  [[nodiscard]] const std::string& as_string() const;
  [[nodiscard]] std::string& as_string();
  [[nodiscard]] const Array& as_array() const;
  [[nodiscard]] Array& as_array();
  [[nodiscard]] const Object& as_object() const;
  [[nodiscard]] Object& as_object();

  // Pointer accessors: nullptr when the value has another type.
  [[nodiscard]] const std::string* if_string() const { return std::get_if<std::string>(&v_); }
  [[nodiscard]] const Array* if_array() const { return std::get_if<Array>(&v_); }
  [[nodiscard]] Array* if_array() { return std::get_if<Array>(&v_); }
  [[nodiscard]] const Object* if_object() const { return std::get_if<Object>(&v_); }
  [[nodiscard]] Object* if_object() { return std::get_if<Object>(&v_); }

  // The member `key` when this is an object that has it; nullptr otherwise.
  [[nodiscard]] const Value* find(std::string_view key) const;

  // Structural equality; an integer never equals a double.
  friend bool operator==(const Value& a, const Value& b) { return a.v_ == b.v_; }

 private:
  void set_unsigned(std::uint64_t u) noexcept;

  std::variant<std::nullptr_t, bool, std::int64_t, std::uint64_t, double, std::string, Array,
               Object>
      v_{nullptr};
};

inline std::size_t Object::size() const { return members_.size(); }
inline bool Object::empty() const { return members_.empty(); }
inline void Object::reserve(std::size_t n) { members_.reserve(n); }
inline void Object::shrink_to_fit() { members_.shrink_to_fit(); }
inline Object::iterator Object::begin() { return members_.begin(); }
inline Object::iterator Object::end() { return members_.end(); }
inline Object::const_iterator Object::begin() const { return members_.begin(); }
inline Object::const_iterator Object::end() const { return members_.end(); }

}  // namespace zarn::json
