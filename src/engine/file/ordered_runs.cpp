#include "engine/file/ordered_runs.h"

#include <algorithm>
#include <unordered_map>

namespace {

// Bounds that keep the planning linear whatever the batch holds.
constexpr size_t kMaxRunWrites = 256;
constexpr size_t kMaxPageItems = 1024;

// A write into a page: ordered write `index`, or a rewrite of segment
// `index` (written just before ordered write `index`).
struct PageItem {
  size_t index = 0;
  bool rewrite = false;
  int64_t start = 0;
  int64_t end = 0;
};

int64_t PageOf(int64_t position) { return position / kPageSize; }

}  // namespace

std::vector<OrderedRun> PlanOrderedRuns(const HeldWrites& batch,
                                        const std::vector<std::vector<const HeldSnapshot*>>& rewrites) {
  const size_t n = batch.ordered.size();
  std::vector<OrderedRun> runs(n);
  for (size_t i = 0; i < n; ++i) {
    const OrderedWrite& w = batch.ordered[i];
    runs[i] = {i, w.position, int64_t{w.position} + w.length};
  }
  auto onePage = [&runs](size_t k) { return PageOf(runs[k].start) == PageOf(runs[k].end - 1); };
  // Only neighbours of one width in one page can join: without such a pair
  // (a section of one append: a link and the counters) there is nothing to
  // plan, and no page table is built.
  bool mayJoin = false;
  for (size_t i = 0; i + 1 < n && !mayJoin; ++i) {
    mayJoin = onePage(i) && onePage(i + 1) && PageOf(runs[i].start) == PageOf(runs[i + 1].start) &&
              runs[i].end - runs[i].start == runs[i + 1].end - runs[i + 1].start;
  }
  if (!mayJoin) return runs;
  // Every write by page, in order.
  std::unordered_map<int64_t, std::vector<PageItem>> pages;
  auto note = [&pages](int64_t start, int64_t end, size_t index, bool rewrite) {
    for (int64_t p = PageOf(start); p <= PageOf(end - 1); ++p) pages[p].push_back({index, rewrite, start, end});
  };
  for (size_t i = 0; i < n; ++i) note(runs[i].start, runs[i].end, i, false);
  for (size_t s = 0; s < rewrites.size(); ++s) {
    for (const HeldSnapshot* r : rewrites[s]) {
      if (r->length != 0) note(r->position, r->position + r->length, s, true);
    }
  }
  for (size_t i = 0; i < n;) {
    if (!onePage(i)) {
      ++i;
      continue;
    }
    const int64_t page = PageOf(runs[i].start);
    const std::vector<PageItem>& items = pages[page];
    if (items.size() > kMaxPageItems) {
      ++i;
      continue;
    }
    size_t last = i;
    int64_t start = runs[i].start, end = runs[i].end;
    // Only writes of one width join (the links of a run of deletes): the
    // single writes of one change (a link and then the counters) stay
    // apart, each its own step.
    const int64_t width = runs[i].end - runs[i].start;
    while (last + 1 < n && last + 1 - i < kMaxRunWrites && onePage(last + 1) &&
           PageOf(runs[last + 1].start) == page && runs[last + 1].end - runs[last + 1].start == width &&
           (last + 1 >= rewrites.size() || rewrites[last + 1].empty())) {
      const size_t next = last + 1;
      const int64_t wantStart = std::min(start, runs[next].start);
      const int64_t wantEnd = std::max(end, runs[next].end);
      // Nothing written after the run may touch its bytes: ordered writes
      // behind `next`, rewrites of segments after `i`. Checked at every
      // growth, so the last check covers the final range.
      bool clear = true;
      for (const PageItem& item : items) {
        const bool later = item.rewrite ? item.index > i : item.index > next;
        if (later && item.start < wantEnd && item.end > wantStart) {
          clear = false;
          break;
        }
      }
      if (!clear) break;
      last = next;
      start = wantStart;
      end = wantEnd;
    }
    if (last > i) runs[i] = {last, start, end};
    i = last + 1;
  }
  return runs;
}
