#include "parser.hpp"

#include <charconv>
#include <iterator>
#include <utility>

#include "zarn/json/reader.hpp"

namespace zarn::json::detail {

namespace {

// Moves the items above `base` off `stack` onto the end of `to`.
template <typename T>
void take_staged(std::vector<T>& stack, std::size_t base, std::vector<T>& to) {
  const auto first = stack.begin() + static_cast<std::ptrdiff_t>(base);
  to.insert(to.end(), std::make_move_iterator(first), std::make_move_iterator(stack.end()));
  stack.resize(base);
}

// The literal `word` at `p`, which stands for `value`; stored in `*out` when building.
template <bool kBuild, class T>
const char* literal(const char* p, const char* end, std::string_view word, T value, Value* out,
                    Fault& fault) {
  p = scan_literal(p, end, word, fault);
  if constexpr (kBuild) {
    if (p != nullptr) *out = Value(value);
  }
  return p;
}

}  // namespace

Parser::Parser(std::string_view text, std::size_t depth)
    : end_(text.data() + text.size()), depth_(depth) {}

const char* Parser::read_value(const char* p, Value& out) { return value<true>(p, &out); }

const char* Parser::skip_value(const char* p) { return value<false>(p, nullptr); }

std::string Parser::path() const {
  std::string out;
  for (auto it = segments_.rbegin(); it != segments_.rend(); ++it) {
    if (it->is_index) {
      char digits[24];
      const auto r = std::to_chars(digits, digits + sizeof digits, it->index);
      out += '[';
      out.append(digits, r.ptr);
      out += ']';
    } else {
      if (!out.empty()) out += '.';
      out += it->key;
    }
  }
  return out;
}

const char* Parser::fail(std::string_view message, const char* at) {
  fault_ = {message, at};
  return nullptr;
}

// Inline: it runs for every array and object read.
inline const char* Parser::open(const char* p, const Brackets& brackets) {
  if (depth_ == kMaxDepth) return fail(kRecursionLimit, p);
  ++depth_;
  p = skip_blank(p + 1, end_);
  if (p == end_) return fail(brackets.eof, end_);
  return p;
}

template <bool kBuild>
const char* Parser::value(const char* p, Value* out) {
  p = skip_blank(p, end_);
  if (p == end_) return fail(kEofValue, end_);
  switch (*p) {
    case '{':
      return object<kBuild>(p, out);
    case '[':
      return array<kBuild>(p, out);
    case '"': {
      if constexpr (kBuild) {
        std::string s;
        p = scan_string(p + 1, end_, s, fault_);
        if (p != nullptr) *out = Value(std::move(s));
        return p;
      } else {
        return skip_string(p + 1, end_, fault_);
      }
    }
    case 't':
      return literal<kBuild>(p, end_, "true", true, out, fault_);
    case 'f':
      return literal<kBuild>(p, end_, "false", false, out, fault_);
    case 'n':
      return literal<kBuild>(p, end_, "null", nullptr, out, fault_);
    default:
      break;
  }
  if (*p != '-' && (*p < '0' || *p > '9')) return fail(kExpectedValue, p);
  Number n;
  p = scan_number(p, end_, n, fault_, kBuild);
  if constexpr (kBuild) {
    if (p != nullptr) {
      switch (n.kind) {
        case Number::Kind::kInt:
          *out = Value(static_cast<long long>(n.i));
          break;
        case Number::Kind::kUint:
          *out = Value(static_cast<unsigned long long>(n.u));
          break;
        case Number::Kind::kDouble:
          *out = Value(n.d);
          break;
      }
    }
  }
  return p;
}

// A small container waits on the parser's stacks and is allocated once, at its exact size,
// when it closes. One that passes kStaged items moves them into storage of its own and reads
// the rest straight into place, so its items are never copied whole. When it closes, spare
// room is given back: an object's always, an array's when it is more than a third of the
// elements (below that, the copy would briefly hold more than the room saves).
template <bool kBuild>
const char* Parser::array(const char* p, Value* out) {
  p = open(p, kListBrackets);
  if (p == nullptr) return nullptr;
  const std::size_t base = elements_.size();
  Array items;  // once past kStaged elements
  if (*p != ']') {
    for (std::size_t index = 0;; ++index) {
      if constexpr (kBuild) {
        if (index < kStaged) {
          Value item;  // nested containers grow elements_ while this one is read
          p = value<true>(p, &item);
          if (p != nullptr) elements_.push_back(std::move(item));
        } else {
          if (index == kStaged) {
            items.reserve(2 * kStaged);
            take_staged(elements_, base, items);
          }
          p = value<true>(p, &items.emplace_back());
        }
      } else {
        p = value<false>(p, nullptr);
      }
      if (p == nullptr) {
        segments_.push_back({.key = {}, .index = index, .is_index = true});
        return nullptr;
      }
      bool closed = false;
      p = next_item(p, end_, kListBrackets, closed, fault_);
      if (p == nullptr) return nullptr;
      if (closed) break;
    }
  }
  --depth_;
  if constexpr (kBuild) {
    if (items.empty()) {
      items.reserve(elements_.size() - base);
      take_staged(elements_, base, items);
    } else if (4 * items.size() < 3 * items.capacity()) {
      items.shrink_to_fit();
    }
    *out = Value(std::move(items));
  }
  return p + 1;
}

template <bool kBuild>
const char* Parser::object(const char* p, Value* out) {
  p = open(p, kObjectBrackets);
  if (p == nullptr) return nullptr;
  const std::size_t base = members_.size();
  Object members;  // once past kStaged members
  std::size_t count = 0;
  if (*p != '}') {
    for (;; ++count) {
      if (*p != '"') return fail(kKeyMustBeString, p);
      // Keys are read even when skipping, since a fault in the value is located by its key.
      std::string key;
      p = scan_string(p + 1, end_, key, fault_);
      if (p == nullptr) return nullptr;
      // From here on a fault lies inside this member.
      p = skip_blank(p, end_);
      if (p == end_) {
        p = fail(kEofObject, end_);
      } else if (*p != ':') {
        p = fail(kExpectedColon, p);
      } else if constexpr (kBuild) {
        if (count < kStaged) {
          Value item;  // nested containers grow members_ while this one is read
          p = value<true>(p + 1, &item);
          if (p != nullptr) members_.emplace_back(std::move(key), std::move(item));
        } else {
          if (count == kStaged) members = staged_object(base);
          // A repeated key keeps its first position and takes the value read last.
          auto [slot, inserted] = members.try_emplace(std::move(key));
          if (inserted) {
            p = value<true>(p + 1, slot);
            if (p == nullptr) key = std::prev(members.end())->first;
          } else {
            Value item;
            p = value<true>(p + 1, &item);
            if (p != nullptr) *slot = std::move(item);
          }
        }
      } else {
        p = value<false>(p + 1, nullptr);
      }
      if (p == nullptr) {
        segments_.push_back({.key = std::move(key), .index = 0, .is_index = false});
        return nullptr;
      }
      bool closed = false;
      p = next_item(p, end_, kObjectBrackets, closed, fault_);
      if (p == nullptr) return nullptr;
      if (closed) break;
    }
  }
  --depth_;
  if constexpr (kBuild) {
    if (count < kStaged) {
      members = staged_object(base);
    } else {
      members.shrink_to_fit();
    }
    *out = Value(std::move(members));
  }
  return p + 1;
}

Object Parser::staged_object(std::size_t base) {
  std::vector<Object::Member> staged;
  staged.reserve(members_.size() - base);
  take_staged(members_, base, staged);
  // Repeated keys among them are resolved here, first position and last value.
  return Object(std::move(staged));
}

}  // namespace zarn::json::detail
