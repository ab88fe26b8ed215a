#include "zarn/json/value.hpp"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>

namespace zarn::json {

namespace {

// Asking a value for the wrong type is a bug in the caller, never bad input: callers test the
// type first. Print and abort in every build.
[[noreturn]] void wrong_type(const char* wanted) {
  std::fprintf(stderr, "zarn::json::Value: value is not %s\n", wanted);
  std::abort();
}

template <typename T, typename V>
auto& get_or_abort(V& v, const char* wanted) {
  auto* p = std::get_if<T>(&v);
  if (p == nullptr) wrong_type(wanted);
  return *p;
}

// Below this many members a linear scan beats hashing the key.
constexpr std::size_t kIndexedFrom = 16;

std::size_t hash_key(std::string_view key) { return std::hash<std::string_view>{}(key); }

}  // namespace

Object::Object(std::initializer_list<Member> members) {
  members_.reserve(members.size());
  for (const auto& m : members) set(m.first, m.second);
}

Object::Object(std::vector<Member> members) : members_(std::move(members)) {
  if (members_.size() < kIndexedFrom ? !has_repeated_key() : rebuild_index()) return;
  // Rare: a key given twice. Insert one by one so the first position keeps the last value.
  std::vector<Member> given = std::move(members_);
  members_.clear();
  index_.reset();
  members_.reserve(given.size());
  for (auto& m : given) set(std::move(m.first), std::move(m.second));
}

bool Object::has_repeated_key() const {
  for (std::size_t i = 1; i < members_.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (members_[i].first == members_[j].first) return true;
    }
  }
  return false;
}

Object::Object(const Object& other)
    : members_(other.members_),
      index_(other.index_ ? std::make_unique<std::vector<std::uint32_t>>(*other.index_) : nullptr) {
}

Object& Object::operator=(const Object& other) {
  if (this != &other) {
    Object copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Value& Object::set(std::string key, Value value) {
  if (Value* existing = find(key)) {
    *existing = std::move(value);
    return *existing;
  }
  return append_unchecked(std::move(key), std::move(value));
}

Value& Object::append_unchecked(std::string key, Value value) {
  members_.emplace_back(std::move(key), std::move(value));
  index_last();
  return members_.back().second;
}

const Value* Object::find(std::string_view key) const {
  if (!index_) {
    for (const auto& m : members_) {
      if (m.first == key) return &m.second;
    }
    return nullptr;
  }
  const std::vector<std::uint32_t>& slots = *index_;
  const std::size_t mask = slots.size() - 1;
  for (std::size_t at = hash_key(key) & mask;; at = (at + 1) & mask) {
    const std::uint32_t slot = slots[at];
    if (slot == 0) return nullptr;
    if (members_[slot - 1].first == key) return &members_[slot - 1].second;
  }
}

Value* Object::find(std::string_view key) {
  return const_cast<Value*>(static_cast<const Object*>(this)->find(key));
}

bool Object::erase(std::string_view key) {
  for (auto it = members_.begin(); it != members_.end(); ++it) {
    if (it->first == key) {
      members_.erase(it);
      // Positions after the erased member moved down by one.
      rebuild_index();
      return true;
    }
  }
  return false;
}

void Object::index_last() {
  if (!index_ || 2 * members_.size() > index_->size()) {
    rebuild_index();
    return;
  }
  std::vector<std::uint32_t>& slots = *index_;
  const std::size_t mask = slots.size() - 1;
  std::size_t at = hash_key(members_.back().first) & mask;
  while (slots[at] != 0) at = (at + 1) & mask;
  slots[at] = static_cast<std::uint32_t>(members_.size());
}

bool Object::rebuild_index() {
  if (members_.size() < kIndexedFrom) {
    index_.reset();
    return true;
  }
  // At most half full, so probes stay short and always end at an empty slot.
  const std::size_t capacity = std::bit_ceil(4 * members_.size());
  if (!index_) index_ = std::make_unique<std::vector<std::uint32_t>>();
  index_->assign(capacity, 0);
  const std::size_t mask = capacity - 1;
  for (std::size_t i = 0; i < members_.size(); ++i) {
    std::size_t at = hash_key(members_[i].first) & mask;
    for (; (*index_)[at] != 0; at = (at + 1) & mask) {
      if (members_[(*index_)[at] - 1].first == members_[i].first) {
        index_.reset();
        return false;
      }
    }
    (*index_)[at] = static_cast<std::uint32_t>(i + 1);
  }
  return true;
}

bool operator==(const Object& a, const Object& b) { return a.members_ == b.members_; }

void Value::set_unsigned(std::uint64_t u) noexcept {
  if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    v_ = static_cast<std::int64_t>(u);
  } else {
    v_ = u;
  }
}

bool Value::as_bool() const { return get_or_abort<bool>(v_, "a boolean"); }
std::int64_t Value::as_int64() const { return get_or_abort<std::int64_t>(v_, "a signed integer"); }
std::uint64_t Value::as_uint64() const {
  return get_or_abort<std::uint64_t>(v_, "an unsigned integer");
}

double Value::as_double() const {
  switch (type()) {
    case Type::kDouble:
      return std::get<double>(v_);
    case Type::kInt:
      return static_cast<double>(std::get<std::int64_t>(v_));
    case Type::kUint:
      return static_cast<double>(std::get<std::uint64_t>(v_));
    default:
      wrong_type("a number");
  }
}

const std::string& Value::as_string() const { return get_or_abort<std::string>(v_, "a string"); }
std::string& Value::as_string() { return get_or_abort<std::string>(v_, "a string"); }
const Array& Value::as_array() const { return get_or_abort<Array>(v_, "an array"); }
Array& Value::as_array() { return get_or_abort<Array>(v_, "an array"); }
const Object& Value::as_object() const { return get_or_abort<Object>(v_, "an object"); }
Object& Value::as_object() { return get_or_abort<Object>(v_, "an object"); }

const Value* Value::find(std::string_view key) const {
  const Object* o = if_object();
  return o == nullptr ? nullptr : o->find(key);
}

}  // namespace zarn::json
