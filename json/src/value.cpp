#include "zarn/json/value.hpp"

#include <limits>
#include <string>

#include "key_index.hpp"
#include "zarn/base/check.hpp"

namespace zarn::json {

namespace {

// Asking a value for the wrong type is a bug in the caller, never bad input: callers test the
// type first. Print and abort in every build.
[[noreturn]] void wrong_type(const char* wanted) {
  ZARN_PANIC(std::string("json::Value: the value is not ") + wanted);
}

template <typename T, typename V>
auto& get_or_abort(V& v, const char* wanted) {
  auto* p = std::get_if<T>(&v);
  if (p == nullptr) wrong_type(wanted);
  return *p;
}

// A request body is mostly values: an Object that fit in a std::string's room keeps every
// Value at the size the string sets.
static_assert(sizeof(Object) <= sizeof(std::string));

// Below this many members a linear scan beats hashing the key.
constexpr std::size_t kIndexedFrom = 16;

}  // namespace

using detail::KeyIndex;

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
    : members_(other.members_), index_(other.index_ ? new KeyIndex(*other.index_) : nullptr) {}

Object& Object::operator=(const Object& other) {
  if (this != &other) {
    Object copy(other);
    *this = std::move(copy);
  }
  return *this;
}

void Object::DeleteIndex::operator()(KeyIndex* index) const { delete index; }

Value& Object::set(std::string key, Value value) {
  Value* stored = try_emplace(std::move(key)).first;
  *stored = std::move(value);
  return *stored;
}

std::pair<Value*, bool> Object::try_emplace(std::string&& key) {
  if (index_) {
    const KeyIndex::Probe probe = index_->probe(members_, key);
    if (probe.found != KeyIndex::kNotFound) return {&members_[probe.found].second, false};
    members_.emplace_back(std::move(key), Value());
    if (!index_->add_last(members_, probe)) index_.reset();
    return {&members_.back().second, true};
  }
  for (auto& m : members_) {
    if (m.first == key) return {&m.second, false};
  }
  members_.emplace_back(std::move(key), Value());
  index_last();
  return {&members_.back().second, true};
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
  const std::size_t at = index_->probe(members_, key).found;
  return at == KeyIndex::kNotFound ? nullptr : &members_[at].second;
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
  if (!index_) {
    if (members_.size() >= kIndexedFrom) rebuild_index();
    return;
  }
  // The new member is not in the index yet, so a probe that finds its key found another
  // member of the same name: the caller broke append_unchecked's contract.
  const KeyIndex::Probe probe = index_->probe(members_, members_.back().first);
  if (probe.found != KeyIndex::kNotFound || !index_->add_last(members_, probe)) index_.reset();
}

bool Object::rebuild_index() {
  if (members_.size() < kIndexedFrom) {
    index_.reset();
    return true;
  }
  if (!index_) index_.reset(new KeyIndex);
  if (index_->rebuild(members_)) return true;
  index_.reset();
  return false;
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
