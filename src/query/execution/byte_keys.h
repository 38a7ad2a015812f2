#pragma once
// The one hash table of DISTINCT and GROUP BY: keys given as bytes (a row's
// visible columns, a row's group key), each held once and numbered in the
// order it was first seen. Open addressing over the keys' hashes, sized
// from the keys expected; two keys are compared only where their hashes
// meet.
//
// Keys that all have one short length (a group key of a few numbers) are
// held in the table's slots themselves: a look-up then touches one slot,
// not the slot, the key's start and the key's bytes in three places of
// memory, which at many groups is a wait on memory each.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/page_memory.h"
#include "values/field_value.h"

struct ByteKeys {
  // The length of every key in bytes when all have the same, else 0.
  explicit ByteKeys(std::size_t expected, std::size_t fixedLength = 0);
  // The caller writes a key at the end of `bytes`, from `start` on, then
  // settles it: its number and whether it is new. A key seen before (and
  // any key held in its slot) is taken off `bytes` again.
  std::pair<std::size_t, bool> Settle(std::size_t start);
  std::size_t size() const { return count_; }

  // A key held in its slot, made by the caller and settled later: the
  // memory of its slot is fetched meanwhile, so that the look-ups of
  // several keys wait on memory at once instead of one after another.
  struct SlotKey {
    std::uint64_t head = 0;
    std::uint32_t tail = 0;
    std::uint64_t hash = 0;
  };
  // Whether keys are held in their slots (until one of another length comes).
  bool HoldsInSlots() const { return inline_; }
  // Makes the key of the announced length at `key`, where HoldsInSlots,
  // and asks for its slot's memory.
  SlotKey Take(const std::uint8_t* key);
  // Keys taken are settled in the order they came, as Settle settles them.
  std::pair<std::size_t, bool> Settle(const SlotKey& key);

  // The longest key held in its slot.
  static constexpr std::size_t InlineLength = 12;

  std::vector<std::uint8_t> bytes;

 private:
  // A key held in its slot: its bytes, zero-padded, in `head` and `tail`;
  // any other key: its hash in `head` and its length in `tail`, its bytes
  // in `bytes`. `id` is 1 + the key's number, 0 for a free slot.
  struct Slot {
    std::uint64_t head = 0;
    std::uint32_t tail = 0;
    std::uint32_t id = 0;
  };
  static_assert(sizeof(Slot) == 16);

  // Whether the pending key from `start` on is held in its slot.
  bool HeldInSlot(std::size_t start) const { return inline_ && bytes.size() - start == fixed_; }
  std::pair<std::size_t, bool> SettleHeld(const SlotKey& key);
  // Where the pending key from `start` on begins afterwards.
  std::size_t Generalize(std::size_t start);
  void Grow();
  std::size_t Home(std::uint64_t hash) const { return static_cast<std::size_t>(hash) & (table.size() - 1); }

  bool inline_ = false;
  std::size_t fixed_ = 0;
  std::size_t count_ = 0;
  std::vector<std::size_t> starts;  // key k is bytes[starts[k] .. starts[k + 1]) (keys not held in slots)
  platform::LargeVector<Slot> table;
};

// Appends a present value of a key column: a text as its length and its
// UTF-16 code units, any other type as its 8 value bytes.
void AppendValueBytes(std::vector<std::uint8_t>& out, FieldType type, const std::u16string& text,
                      const FieldValue& v);
