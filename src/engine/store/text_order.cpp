#include "engine/store/text_order.h"

#include <algorithm>

TextKey KeyOfText(std::u16string_view text) {
  TextKey key;
  for (std::size_t i = 0; i < 4 && i < text.size(); ++i) key.head |= std::uint64_t{text[i]} << (48 - 16 * i);
  for (std::size_t i = 4; i < 8 && i < text.size(); ++i) key.tail |= std::uint64_t{text[i]} << (48 - 16 * (i - 4));
  return key;
}

void ClearTextOrder(TextOrder& order) {
  order.blocks.clear();
  order.firstKeys.clear();
  order.count = 0;
  order.open = false;
}

namespace {

int CompareKeys(std::uint64_t head, std::uint64_t tail, const TextKey& key) {
  if (head != key.head) return head < key.head ? -1 : 1;
  if (tail != key.tail) return tail < key.tail ? -1 : 1;
  return 0;
}

// The entry's text against `text` (whose key is `key`); `ok` false when a
// tie could not be settled.
int CompareEntry(const OrderedTextEntry& entry, std::u16string_view text, const TextKey& key, TieCompare tie,
                 void* context, bool& ok) {
  const int byKey = CompareKeys(entry.head, entry.tail, key);
  if (byKey != 0) return byKey;
  // Texts without a U+0000 whose keys agree differ only past their eighth
  // unit; both that short, they are the same text.
  if (entry.length <= 8 && text.size() <= 8) return entry.length < static_cast<int>(text.size()) ? -1 : (entry.length > static_cast<int>(text.size()) ? 1 : 0);
  return tie(context, entry, text, ok);
}

}  // namespace

TextOrderPlace LocateText(TextOrder& order, std::u16string_view text, const TextKey& key, TieCompare tie,
                          void* context) {
  TextOrderPlace place;
  if (order.blocks.empty()) return place;
  bool ok = true;
  // The last block whose first entry is at most the text (the first block
  // when the text is smaller than all).
  std::size_t lo = 1, hi = order.blocks.size();
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    const TextKey& first = order.firstKeys[mid];
    int c = CompareKeys(first.head, first.tail, key);
    if (c == 0) c = CompareEntry(order.blocks[mid].front(), text, key, tie, context, ok);
    if (!ok) {
      place.failed = true;
      return place;
    }
    if (c <= 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  const std::size_t b = lo - 1;
  std::vector<OrderedTextEntry>& entries = order.blocks[b];
  // The first entry of the block that is not smaller than the text.
  std::size_t from = 0, to = entries.size();
  while (from < to) {
    const std::size_t mid = (from + to) / 2;
    const int c = CompareEntry(entries[mid], text, key, tie, context, ok);
    if (!ok) {
      place.failed = true;
      return place;
    }
    if (c < 0) {
      from = mid + 1;
    } else if (c == 0) {
      place.equal = &entries[mid];
      place.block = b;
      place.index = mid;
      return place;
    } else {
      to = mid;
    }
  }
  place.block = b;
  place.index = from;
  if (from > 0)
    place.before = &entries[from - 1];
  else if (b > 0)
    place.before = &order.blocks[b - 1].back();
  if (from < entries.size())
    place.after = &entries[from];
  else if (b + 1 < order.blocks.size())
    place.after = &order.blocks[b + 1].front();
  return place;
}

void InsertAtPlace(TextOrder& order, const TextOrderPlace& place, const OrderedTextEntry& entry) {
  if (order.blocks.empty()) {
    order.blocks.emplace_back();
    order.blocks.back().reserve(TextOrder::kMaxEntries + 1);
    order.blocks.back().push_back(entry);
    order.firstKeys.push_back({entry.head, entry.tail});
    order.count = 1;
    return;
  }
  std::vector<OrderedTextEntry>& entries = order.blocks[place.block];
  entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(place.index), entry);
  if (place.index == 0) order.firstKeys[place.block] = {entry.head, entry.tail};
  ++order.count;
  if (entries.size() <= TextOrder::kMaxEntries) return;
  // A full block is split in halves.
  std::vector<OrderedTextEntry> upper;
  upper.reserve(TextOrder::kMaxEntries + 1);
  const std::size_t half = entries.size() / 2;
  upper.assign(entries.begin() + static_cast<std::ptrdiff_t>(half), entries.end());
  entries.resize(half);
  const TextKey upperKey{upper.front().head, upper.front().tail};
  order.blocks.insert(order.blocks.begin() + static_cast<std::ptrdiff_t>(place.block + 1), std::move(upper));
  order.firstKeys.insert(order.firstKeys.begin() + static_cast<std::ptrdiff_t>(place.block + 1), upperKey);
}
