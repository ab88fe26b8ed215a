/*
 * Implements the keyed hash and the open-addressed index that large objects use to look up keys.
 * hash_key mixes the key's bytes, eight at a time, into SipHash state keyed by a process-wide
 * secret varied by the index's seed. probe walks slots from the key's home slot until it meets the
 * key or an empty slot. add_last places an appended member in the empty slot its failed probe
 * found. rebuild refills every slot, moving to the next seed while a probe would pass kMaxProbe.
 */
#include "key_index.hpp"

#include <sys/random.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>

namespace zarn::json::detail {

namespace {

struct SipKey {
  std::uint64_t k0 = 0;
  std::uint64_t k1 = 0;
};

// Drawn once, at the first index built. Should the random source fail, the time and an
// address still make the key differ between processes.
const SipKey& process_key() {
  static const SipKey key = [] {
    SipKey k;
    if (getrandom(&k, sizeof k, 0) != static_cast<ssize_t>(sizeof k)) {
      k.k0 ^=
          static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
      k.k1 ^= reinterpret_cast<std::uintptr_t>(&k);
    }
    return k;
  }();
  return key;
}

struct SipState {
  std::uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }

  // One compression round a word: SipHash-1-3.
  void absorb(std::uint64_t m) {
    v3 ^= m;
    round();
    v0 ^= m;
  }
};

std::uint64_t load_le(const char* p, std::size_t n) {
  unsigned char bytes[8] = {};
  std::memcpy(bytes, p, n);
  std::uint64_t m = 0;
  // Bytes past n stay zero, and shifting by position builds the little-endian word whatever the
  // host's byte order.
  for (std::size_t i = 0; i < 8; ++i) m |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
  return m;
}

}  // namespace

std::uint64_t hash_key(std::string_view key, std::uint32_t seed) {
  const SipKey& k = process_key();
  // Each seed is another key of the same secret family.
  const std::uint64_t k0 = k.k0 + seed * 0x9E3779B97F4A7C15ULL;
  SipState s{k0 ^ 0x736f6d6570736575ULL, k.k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
             k.k1 ^ 0x7465646279746573ULL};
  const char* p = key.data();
  // For an 11-byte key, whole is 8: one full word is absorbed, then the last 3 bytes with 11 in
  // the top byte. An 8-byte key ends with a word that holds only its length.
  const std::size_t whole = key.size() & ~std::size_t{7};
  for (std::size_t i = 0; i < whole; i += 8) s.absorb(load_le(p + i, 8));
  s.absorb(load_le(p + whole, key.size() - whole) | (static_cast<std::uint64_t>(key.size()) << 56));
  s.v2 ^= 0xff;
  s.round();
  s.round();
  s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

// Four slots per member, rounded up to a power of two so that home can mask the hash: 10 members
// give 64 slots.
std::size_t index_capacity(std::size_t members) { return std::bit_ceil(4 * members); }

std::size_t KeyIndex::home(std::string_view key) const {
  return static_cast<std::size_t>(hash_key(key, seed_)) & (slots_.size() - 1);
}

KeyIndex::Probe KeyIndex::probe(const Members& members, std::string_view key) const {
  const std::size_t mask = slots_.size() - 1;
  Probe p;
  // Ends at an empty slot, which a table kept at most a quarter full has. length counts that empty
  // slot too.
  for (std::size_t at = home(key);; at = (at + 1) & mask) {
    ++p.length;
    const std::uint32_t slot = slots_[at];
    if (slot == 0) {
      p.free_slot = at;
      return p;
    }
    if (members[slot - 1].first == key) {
      p.found = slot - 1;
      return p;
    }
  }
}

bool KeyIndex::add_last(const Members& members, const Probe& missed) {
  // For example, 17 members in 64 slots give 68 > 64, so the index is rebuilt into 128 slots
  // instead.
  if (4 * members.size() > slots_.size()) return rebuild(members);
  if (missed.length > kMaxProbe && may_reseed()) {
    ++seed_;
    return rebuild(members);
  }
  slots_[missed.free_slot] = static_cast<std::uint32_t>(members.size());
  return true;
}

bool KeyIndex::rebuild(const Members& members) {
  // Ends after at most kSeeds fills. fill reports a long probe only while may_reseed holds, so
  // under the last seed a long probe is kept.
  for (;;) {
    switch (fill(members)) {
      case Fill::kDone:
        return true;
      case Fill::kRepeatedKey:
        return false;
      case Fill::kLongProbe:
        ++seed_;
        break;
    }
  }
}

KeyIndex::Fill KeyIndex::fill(const Members& members) {
  slots_.assign(index_capacity(members.size()), 0);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = 0; i < members.size(); ++i) {
    const std::string& key = members[i].first;
    std::size_t at = home(key);
    for (std::size_t length = 1; slots_[at] != 0; ++length, at = (at + 1) & mask) {
      if (members[slots_[at] - 1].first == key) return Fill::kRepeatedKey;
      // length counts the occupied slots passed. Once kMaxProbe of them are passed, the empty slot
      // still ahead makes the probe longer than kMaxProbe, which matches the test in add_last.
      if (length == kMaxProbe && may_reseed()) return Fill::kLongProbe;
    }
    slots_[at] = static_cast<std::uint32_t>(i + 1);
  }
  return Fill::kDone;
}

std::size_t KeyIndex::longest_probe(const Object& object) {
  if (!object.index_) return 0;
  std::size_t longest = 0;
  for (const auto& [key, value] : object.members_) {
    longest = std::max(longest, object.index_->probe(object.members_, key).length);
  }
  return longest;
}

}  // namespace zarn::json::detail
