// The table of byte keys of DISTINCT and GROUP BY.
//
// What must stay true:
// 1. `table` has a power-of-two number of slots, at most half of them
//    taken, so that every probe ends at a free slot; slot ids are 1 + the
//    key's number, and the numbers 0 .. count - 1 each stand in one slot.
// 2. While keys are held in their slots every key has the announced length
//    and `bytes` holds only the key being settled; from the first key of
//    another length on, none is held in a slot again, and key k is
//    bytes[starts[k] .. starts[k + 1]).
// 3. A key seen before is taken off `bytes` again, so that `bytes` holds
//    each key once.

#include "query/execution/byte_keys.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace {

std::uint64_t HashBytes(const std::uint8_t* p, std::size_t n) {
  std::uint64_t h = 0x9E3779B97F4A7C15ULL ^ n;
  for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ULL;
  return h ^ (h >> 29);
}

// A key held in its slot, by its two words: every bit of both reaches the
// low bits that choose the slot.
std::uint64_t HashWords(std::uint64_t head, std::uint32_t tail) {
  std::uint64_t h = head ^ (static_cast<std::uint64_t>(tail) * 0xC2B2AE3D27D4EB4FULL);
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDULL;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ULL;
  return h ^ (h >> 33);
}

}  // namespace

ByteKeys::ByteKeys(std::size_t expected, std::size_t fixedLength)
    : inline_(fixedLength > 0 && fixedLength <= InlineLength), fixed_(fixedLength) {
  // Sized from the keys to come, so the table seldom grows while they come.
  std::size_t size = 16;
  while (size < expected * 2 && size < (std::size_t{1} << 30)) size *= 2;
  table.assign(size, Slot{});
  if (!inline_) starts.push_back(0);
}

void ByteKeys::Grow() {
  platform::LargeVector<Slot> old(table.size() * 2);
  old.swap(table);
  const std::size_t m = table.size() - 1;
  for (const Slot& s : old) {
    if (s.id == 0) continue;
    std::size_t j = Home(inline_ ? HashWords(s.head, s.tail) : s.head);
    while (table[j].id != 0) j = (j + 1) & m;
    table[j] = s;
  }
}

std::size_t ByteKeys::Generalize(std::size_t start) {
  const std::vector<std::uint8_t> pending(bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.end());
  std::vector<Slot> held(count_);
  for (const Slot& s : table)
    if (s.id != 0) held[s.id - 1] = s;
  bytes.clear();
  starts.assign(1, 0);
  for (Slot& s : held) {
    std::uint8_t padded[16] = {};
    std::memcpy(padded, &s.head, sizeof s.head);
    std::memcpy(padded + sizeof s.head, &s.tail, sizeof s.tail);
    bytes.insert(bytes.end(), padded, padded + fixed_);
    starts.push_back(bytes.size());
    s.head = HashBytes(padded, fixed_);
    s.tail = static_cast<std::uint32_t>(fixed_);
  }
  inline_ = false;
  std::fill(table.begin(), table.end(), Slot{});
  const std::size_t m = table.size() - 1;
  for (const Slot& s : held) {
    std::size_t j = Home(s.head);
    while (table[j].id != 0) j = (j + 1) & m;
    table[j] = s;
  }
  const std::size_t moved = bytes.size();
  bytes.insert(bytes.end(), pending.begin(), pending.end());
  return moved;
}

namespace {

// A key of `length` bytes (at most InlineLength) as it is held in a slot.
ByteKeys::SlotKey SlotKeyOf(const std::uint8_t* from, std::size_t length) {
  std::uint8_t padded[16] = {};
  std::memcpy(padded, from, length);
  ByteKeys::SlotKey key;
  std::memcpy(&key.head, padded, sizeof key.head);
  std::memcpy(&key.tail, padded + sizeof key.head, sizeof key.tail);
  key.hash = HashWords(key.head, key.tail);
  return key;
}

}  // namespace

ByteKeys::SlotKey ByteKeys::Take(const std::uint8_t* from) {
  const SlotKey key = SlotKeyOf(from, fixed_);
  // The slot as the table stands now; should it grow before the key is
  // settled, the look-up only finds its memory not fetched.
  __builtin_prefetch(&table[Home(key.hash)]);
  return key;
}

// Inline: a key settled at once is settled here too.
[[gnu::always_inline]] inline std::pair<std::size_t, bool> ByteKeys::SettleHeld(const SlotKey& key) {
  if ((count_ + 1) * 2 > table.size()) Grow();
  const std::size_t mask = table.size() - 1;
  std::size_t i = Home(key.hash);
  for (; table[i].id != 0; i = (i + 1) & mask) {
    if (table[i].head == key.head && table[i].tail == key.tail) return {table[i].id - 1, false};
  }
  const std::size_t number = count_++;
  table[i] = Slot{key.head, key.tail, static_cast<std::uint32_t>(number + 1)};
  assert(count_ * 2 <= table.size() && "the table of keys stays at most half full, so that a probe ends");
  return {number, true};
}

std::pair<std::size_t, bool> ByteKeys::Settle(const SlotKey& key) { return SettleHeld(key); }

std::pair<std::size_t, bool> ByteKeys::Settle(std::size_t start) {
  const std::size_t length = bytes.size() - start;
  if (HeldInSlot(start)) {
    const SlotKey key = SlotKeyOf(bytes.data() + start, fixed_);
    bytes.resize(start);
    return SettleHeld(key);
  }
  // A key of another length than the one announced: the keys held so far
  // move out of their slots and every key goes the general way from here.
  if (inline_) start = Generalize(start);
  if (start == 0) bytes.reserve(length * std::min<std::size_t>(table.size() / 2, 1u << 16) + 16);
  const std::uint64_t hash = HashBytes(bytes.data() + start, length);
  if ((count_ + 1) * 2 > table.size()) Grow();
  const std::size_t mask = table.size() - 1;
  std::size_t i = Home(hash);
  for (; table[i].id != 0; i = (i + 1) & mask) {
    const Slot& s = table[i];
    if (s.head != hash || s.tail != length) continue;
    const std::size_t k = s.id - 1;
    if (std::memcmp(bytes.data() + starts[k], bytes.data() + start, length) == 0) {
      bytes.resize(start);
      return {k, false};
    }
  }
  const std::size_t number = count_++;
  table[i] = Slot{hash, static_cast<std::uint32_t>(length), static_cast<std::uint32_t>(number + 1)};
  starts.push_back(bytes.size());
  assert(!inline_ && count_ * 2 <= table.size() && starts.size() == count_ + 1 && starts.back() == bytes.size() &&
         "every key not held in a slot has its start, and the table stays at most half full");
  return {number, true};
}

void AppendValueBytes(std::vector<std::uint8_t>& out, FieldType type, const std::u16string& text,
                      const FieldValue& v) {
  if (type == TypeText) {
    const auto length = static_cast<std::uint32_t>(text.size());
    const auto* p = reinterpret_cast<const std::uint8_t*>(&length);
    out.insert(out.end(), p, p + sizeof length);
    const auto* t = reinterpret_cast<const std::uint8_t*>(text.data());
    out.insert(out.end(), t, t + text.size() * sizeof(char16_t));
  } else {
    out.insert(out.end(), v.value.begin(), v.value.end());
  }
}
