#pragma once
// The hash index that an object of many members keeps over its keys, and the keyed hash it
// uses. Keys come from clients, so the hash must not be predictable: it is SipHash-1-3 under a
// key drawn from the system's random source once per process, and an index in which a lookup
// would walk more than kMaxProbe slots is rebuilt under another seed. Private to zarn_json;
// the tests reach it to check probe lengths.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "zarn/json/value.hpp"

namespace zarn::json::detail {

// The longest run of slots one lookup may visit once an index is built.
inline constexpr std::size_t kMaxProbe = 32;
// How many seeds an index tries before it keeps a long probe: more than one only when the
// process key is known to whoever wrote the keys, or they were repeated through
// append_unchecked against its contract.
inline constexpr std::uint32_t kSeeds = 4;

// SipHash-1-3 of `key` under the process key varied by `seed`.
[[nodiscard]] std::uint64_t hash_key(std::string_view key, std::uint32_t seed);

// The slots of an index over `members` members, a power of two: at most a quarter full, where
// linear probing under a random hash makes a probe past kMaxProbe vanishingly rare.
[[nodiscard]] std::size_t index_capacity(std::size_t members);

class KeyIndex {
 public:
  using Members = std::vector<Object::Member>;
  static constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

  // Where a lookup ended: the member found, or the free slot a new member would take.
  struct Probe {
    std::size_t found = kNotFound;
    std::size_t free_slot = 0;
    std::size_t length = 0;  // slots visited
  };

  // Indexes `members` afresh, trying further seeds while a probe is too long. Returns false,
  // leaving the index unusable, when two members share a key.
  [[nodiscard]] bool rebuild(const Members& members);

  [[nodiscard]] Probe probe(const Members& members, std::string_view key) const;
  // Indexes members.back(), just appended after `missed` (its key's probe) came back without
  // it. Returns false when the index cannot be kept: the members repeat a key.
  [[nodiscard]] bool add_last(const Members& members, const Probe& missed);

  // The most slots a lookup of one of the object's keys visits; 0 without an index.
  [[nodiscard]] static std::size_t longest_probe(const Object& object);

 private:
  enum class Fill { kDone, kRepeatedKey, kLongProbe };

  // Fills slots_ afresh for `members` under seed_.
  Fill fill(const Members& members);
  [[nodiscard]] std::size_t home(std::string_view key) const;
  [[nodiscard]] bool may_reseed() const { return seed_ + 1 < kSeeds; }

  std::uint32_t seed_ = 0;
  // Open addressing with linear probing: each slot holds a member's position + 1, 0 when empty.
  std::vector<std::uint32_t> slots_;
};

}  // namespace zarn::json::detail
