#include "key_index.hpp"

#include <bit>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "zarn/base/utf8.hpp"
#include "zarn/json/reader.hpp"
#include "zarn/json/value.hpp"
#include "zarn/json/writer.hpp"

namespace zarn::json {
namespace {

using detail::KeyIndex;

// Keys of 8 * words bytes that std::hash<std::string_view> maps to one value whatever seed it
// were given. Its 64-bit mixing XORs each word, after an invertible scramble, into the state
// and multiplies by an odd constant; a difference in the top bit alone survives the multiply.
// With two words a, b whose scrambles differ only in the top bit, every string of a and b with
// an even count of b hashes alike: 2^(words-1) keys. Both words are well-formed UTF-8, so the
// keys can be sent as JSON text.
std::vector<std::string> keys_colliding_under_std_hash(int words) {
  constexpr std::uint64_t kMul = 0xc6a4a7935bd1e995ULL;
  std::uint64_t inverse = kMul;  // Newton's iteration for kMul^-1 mod 2^64
  for (int i = 0; i < 6; ++i) inverse *= 2 - kMul * inverse;
  const auto scramble = [](std::uint64_t k, std::uint64_t mul) {
    k *= mul;
    k ^= k >> 47;
    return k * mul;
  };
  const auto bytes = [](std::uint64_t w) {
    std::string s;
    for (int i = 0; i < 8; ++i, w >>= 8) s += static_cast<char>(w & 0xFF);
    return s;
  };
  // Random text of one- to three-byte characters, until a word of exactly eight bytes comes up.
  std::mt19937_64 random(1);
  const auto random_word = [&random] {
    for (;;) {
      std::string s;
      while (s.size() < 8) {
        const std::uint64_t r = random();
        const std::uint64_t cp = r % 3 == 0   ? 0x20 + (r >> 8) % 0x5F
                                 : r % 3 == 1 ? 0x80 + (r >> 8) % 0x780
                                              : 0x800 + (r >> 8) % 0xD000;
        if (cp < 0x80) {
          s += static_cast<char>(cp);
        } else if (cp < 0x800) {
          s += static_cast<char>(0xC0 | (cp >> 6));
          s += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
          s += static_cast<char>(0xE0 | (cp >> 12));
          s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
          s += static_cast<char>(0x80 | (cp & 0x3F));
        }
      }
      if (s.size() == 8) return s;
    }
  };
  std::string a;
  std::string b;
  do {
    a = random_word();
    std::uint64_t w = 0;
    for (int i = 7; i >= 0; --i) w = (w << 8) | static_cast<unsigned char>(a[i]);
    b = bytes(scramble(scramble(w, kMul) ^ (std::uint64_t{1} << 63), inverse));
  } while (!base::is_valid_utf8(b));

  std::vector<std::string> keys;
  for (std::uint32_t bits = 0; bits < (1u << words); ++bits) {
    if (std::popcount(bits) % 2 != 0) continue;
    std::string key;
    for (int i = 0; i < words; ++i) key += (bits >> i) & 1 ? b : a;
    keys.push_back(std::move(key));
  }
  return keys;
}

// Keys whose hash under the first seed puts them all in slot 0 of an index of `n` members, as
// someone who knew the process key could write them.
std::vector<std::string> keys_sharing_a_slot(std::size_t n) {
  const std::size_t mask = detail::index_capacity(n) - 1;
  std::vector<std::string> keys;
  for (std::size_t i = 0; keys.size() < n; ++i) {
    std::string key = "k" + std::to_string(i);
    if ((detail::hash_key(key, 0) & mask) == 0) keys.push_back(std::move(key));
  }
  return keys;
}

std::string object_text(const std::vector<std::string>& keys) {
  std::string text = "{";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i != 0) text += ',';
    write_string(keys[i], text);
    text += ':' + std::to_string(i);
  }
  return text + "}";
}

// Every way an object gets its members: read from text, set one by one, built from a vector.
std::vector<std::pair<const char*, Object>> objects_from(const std::vector<std::string>& keys) {
  std::vector<std::pair<const char*, Object>> out;
  auto parsed = parse(object_text(keys));
  out.emplace_back("parse", parsed ? std::move(parsed->as_object()) : Object());
  Object set;
  for (std::size_t i = 0; i < keys.size(); ++i) set.set(keys[i], i);
  out.emplace_back("set", std::move(set));
  std::vector<Object::Member> members;
  for (std::size_t i = 0; i < keys.size(); ++i) members.emplace_back(keys[i], i);
  out.emplace_back("vector", Object(std::move(members)));
  return out;
}

void expect_indexed_with_short_probes(const std::vector<std::string>& keys) {
  for (const auto& [how, object] : objects_from(keys)) {
    SCOPED_TRACE(how);
    ASSERT_EQ(object.size(), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const Value* v = object.find(keys[i]);
      ASSERT_NE(v, nullptr) << i;
      EXPECT_EQ(*v, Value(i));
    }
    EXPECT_LE(KeyIndex::longest_probe(object), detail::kMaxProbe);
    EXPECT_GT(KeyIndex::longest_probe(object), 0u);  // it has an index at all
  }
}

TEST(KeyIndexTest, KeysCollidingUnderStdHashKeepProbesShort) {
  const std::vector<std::string> keys = keys_colliding_under_std_hash(13);
  ASSERT_EQ(keys.size(), 4096u);
  const std::size_t first = std::hash<std::string_view>{}(keys[0]);
  for (const std::string& key : keys) {
    ASSERT_EQ(std::hash<std::string_view>{}(key), first) << "the keys no longer collide";
  }
  expect_indexed_with_short_probes(keys);
}

TEST(KeyIndexTest, KeysSharingASlotUnderTheProcessKeyMoveToAnotherSeed) {
  expect_indexed_with_short_probes(keys_sharing_a_slot(200));
}

}  // namespace
}  // namespace zarn::json
