#include "zarn/json/value.hpp"

#include <cstdio>
#include <cstdlib>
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

}  // namespace

Object::Object(std::initializer_list<Member> members) {
  members_.reserve(members.size());
  for (const auto& m : members) set(m.first, m.second);
}

Value& Object::set(std::string key, Value value) {
  if (Value* existing = find(key)) {
    *existing = std::move(value);
    return *existing;
  }
  return members_.emplace_back(std::move(key), std::move(value)).second;
}

Value& Object::append_unchecked(std::string key, Value value) {
  return members_.emplace_back(std::move(key), std::move(value)).second;
}

const Value* Object::find(std::string_view key) const {
  for (const auto& m : members_) {
    if (m.first == key) return &m.second;
  }
  return nullptr;
}

Value* Object::find(std::string_view key) {
  for (auto& m : members_) {
    if (m.first == key) return &m.second;
  }
  return nullptr;
}

bool Object::erase(std::string_view key) {
  for (auto it = members_.begin(); it != members_.end(); ++it) {
    if (it->first == key) {
      members_.erase(it);
      return true;
    }
  }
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
    case Type::kDouble: return std::get<double>(v_);
    case Type::kInt: return static_cast<double>(std::get<std::int64_t>(v_));
    case Type::kUint: return static_cast<double>(std::get<std::uint64_t>(v_));
    default: wrong_type("a number");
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
