// New texts interned inside one lock section find their place in the
// shared-string tree from memory: the tree that results has the same shape
// (every text at the same depth, with the same count) as the one that a walk
// from the root for each text builds, whatever happens between (removals,
// rebalancing, prefixes, texts that read back otherwise than written), and a
// new text costs about one node read however large the tree is.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/store/text_order.h"
#include "engine/store/text_store.h"
#include "platform/core/page_memory.h"
#include "record_test_support.h"

namespace {

using namespace record_test;

std::u16string Numbered(const char16_t* prefix, std::uint32_t n) {
  const std::string digits = std::to_string(n);
  return prefix + std::u16string(digits.begin(), digits.end());
}

// One step of a sequence: intern a text, free the reference an earlier step
// got, or rebalance the tree.
struct Step {
  enum Kind { Intern, Free, Rebalance } kind = Intern;
  std::u16string text;
  std::size_t earlier = 0;  // for Free: the step whose reference goes
};

struct TreeEntry {
  std::u16string text;
  int depth = 0;
  std::int16_t count = 0;
  bool operator==(const TreeEntry&) const = default;
};

// The tree in order, each text with its depth and count, read from the file.
std::vector<TreeEntry> TreeInOrder(Database& db) {
  std::vector<TreeEntry> entries;
  std::uint8_t rootBytes[4];
  ReadAt(db, HeaderTextTreeRootOffset, rootBytes, 4);
  std::function<void(std::int32_t, int)> walk = [&](std::int32_t position, int depth) {
    if (position == 0 || depth > 4000) return;
    std::uint8_t bytes[TextNodeSize];
    ReadAt(db, position, bytes, TextNodeSize);
    const TextNode node = ReadTextNodeBytes(bytes);
    walk(node.left, depth + 1);
    entries.push_back({ReadText(db, -position, node.storedLength), depth, node.referenceCount});
    walk(node.right, depth + 1);
  };
  walk(ReadI32(rootBytes), 1);
  return entries;
}

// Runs the steps on a new database: all in one lock section, or each in its
// own (then every new text is placed by a walk from the root).
std::vector<TreeEntry> RunSteps(const std::u16string& path, const std::vector<Step>& steps, bool oneSection) {
  auto db = CreateDatabase(path, 0, 0);
  EXPECT_TRUE(db != nullptr);
  if (!db) return {};
  std::vector<TextRef> refs(steps.size());
  if (oneSection) LockDatabase(*db);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (!oneSection) LockDatabase(*db);
    const Step& step = steps[i];
    if (step.kind == Step::Intern) {
      WriteText(*db, step.text, &refs[i], false);
    } else if (step.kind == Step::Free) {
      FreeText(*db, refs[step.earlier].reference, refs[step.earlier].storedLength);
      refs[step.earlier] = {};
    } else {
      MaintainTextTree(*db, true);
    }
    if (!oneSection) UnlockDatabase(*db);
  }
  if (oneSection) UnlockDatabase(*db);
  std::vector<TreeEntry> tree = TreeInOrder(*db);
  CloseDatabase(std::move(db), 1);
  return tree;
}

std::vector<Step> Scattered(std::uint32_t count, const char16_t* prefix) {
  std::vector<Step> steps;
  for (std::uint32_t i = 0; i < count; ++i) steps.push_back({Step::Intern, Numbered(prefix, i * 7919 % 1000003), 0});
  return steps;
}

struct Sequence {
  const char* name;
  std::function<std::vector<Step>()> make;
};

const Sequence kSequences[] = {
    {"scattered texts with repeats",
     [] {
       std::vector<Step> steps = Scattered(1500, u"T");
       for (std::uint32_t i = 0; i < 300; ++i) steps.push_back({Step::Intern, Numbered(u"T", i * 31 * 7919 % 1000003), 0});
       return steps;
     }},
    {"texts that share their first eight units, prefixes of one another",
     [] {
       std::vector<Step> steps;
       const std::u16string stems[] = {u"abcdefgh", u"abcdefg", u"abcdefghi", u"abcdefgh-", u"abcdefgg", u"abcd"};
       for (std::uint32_t i = 0; i < 400; ++i) {
         const std::u16string& stem = stems[i * 7 % std::size(stems)];
         steps.push_back({Step::Intern, i % 5 == 0 ? stem : stem + Numbered(u"", i * 7919 % 10007), 0});
       }
       return steps;
     }},
    {"texts beyond ASCII, surrogate pairs and lone surrogates",
     [] {
       std::vector<Step> steps;
       const std::u16string pieces[] = {u"\u00e4rger", u"\u4e2d\u6587", u"\U0001F600x", u"zz\xD800", u"\xDC00lone",
                                        u"\u00ff", u"\uFFFD", u"Z"};
       for (std::uint32_t i = 0; i < 600; ++i)
         steps.push_back({Step::Intern, pieces[i * 5 % std::size(pieces)] + Numbered(u"", i * 7919 % 1009), 0});
       return steps;
     }},
    {"removals between the new texts",
     [] {
       std::vector<Step> steps;
       std::vector<std::size_t> interned;
       for (std::uint32_t i = 0; i < 1200; ++i) {
         interned.push_back(steps.size());
         steps.push_back({Step::Intern, Numbered(u"R", i * 7919 % 100003), 0});
         if (i % 7 == 6) steps.push_back({Step::Free, u"", interned[(i * 13) % interned.size()]});
       }
       return steps;
     }},
    {"rebalancing between the new texts",
     [] {
       std::vector<Step> steps;
       // A run in sorted order makes a deep branch for the rebalancing.
       for (std::uint32_t i = 0; i < 400; ++i) steps.push_back({Step::Intern, Numbered(u"m", 100000 + i), 0});
       steps.push_back({Step::Rebalance, u"", 0});
       for (const Step& s : Scattered(800, u"m")) steps.push_back(s);
       steps.push_back({Step::Rebalance, u"", 0});
       for (const Step& s : Scattered(300, u"n")) steps.push_back(s);
       return steps;
     }},
};

struct TextOrderTest : StorageTestBase {
  TempFolder folder;
  void SetUp() override {
    platform::ResetUiHooks();
    StartManualClock();
  }
};

TEST_F(TextOrderTest, one_section_builds_the_tree_a_walk_for_each_text_builds) {
  int n = 0;
  for (const Sequence& sequence : kSequences) {
    SCOPED_TRACE(sequence.name);
    const std::vector<Step> steps = sequence.make();
    const std::vector<TreeEntry> walked = RunSteps(folder.File("walk" + std::to_string(n) + ".dbs"), steps, false);
    const std::vector<TreeEntry> ordered = RunSteps(folder.File("order" + std::to_string(n) + ".dbs"), steps, true);
    ASSERT_GT(walked.size(), 100u);
    ASSERT_EQ(walked.size(), ordered.size());
    for (std::size_t i = 0; i < walked.size(); ++i) {
      ASSERT_EQ(walked[i].text, ordered[i].text) << i;
      ASSERT_EQ(walked[i].depth, ordered[i].depth) << i;
      ASSERT_EQ(walked[i].count, ordered[i].count) << i;
    }
    ++n;
  }
}

TEST_F(TextOrderTest, a_new_text_costs_about_one_node_read_as_the_tree_grows_tenfold) {
  auto db = CreateDatabase(folder.File("reads.dbs"), 0, 0);
  ASSERT_TRUE(db != nullptr);
  LockDatabase(*db);
  TextRef ref;
  WriteText(*db, u"erste", &ref, false);
  std::uint32_t next = 0;
  for (std::uint32_t count : {1000u, 10000u}) {
    const std::int64_t before = db->store.textNodeReads;
    for (std::uint32_t i = 0; i < count; ++i, ++next) {
      WriteText(*db, Numbered(u"T", next * 7919 % 1000003), &ref, false);
      ASSERT_LT(ref.reference, 0);
    }
    // The parent's read to hang the leaf in; no walk from the root.
    EXPECT_LE(static_cast<double>(db->store.textNodeReads - before) / count, 1.1) << count << " new texts";
  }
  UnlockDatabase(*db);
  // A walk finds each of them.
  LockDatabase(*db);
  for (std::uint32_t i = 0; i < next; i += 101) {
    const std::u16string text = Numbered(u"T", i * 7919 % 1000003);
    int side = 0;
    const std::int32_t found = FindTextNode(*db, text, &side, 0, 0);
    ASSERT_GT(found, 0) << i;
    EXPECT_EQ(ReadText(*db, -found, 1), text);
  }
  UnlockDatabase(*db);
  CloseDatabase(std::move(db), 1);
}

// The index's blocks come from the system 2 MB at a time, not one request
// (and a fault per 4 KB) each; a section that meets a few texts asks the
// system for nothing, and what a large one took goes back when the next
// section empties the index.
TEST_F(TextOrderTest, the_index_asks_the_system_for_memory_once_per_2_mb_of_blocks) {
  auto db = CreateDatabase(folder.File("slabs.dbs"), 0, 0);
  ASSERT_TRUE(db != nullptr);
  const TextOrder& order = db->store.treeOrder;
  const auto mappedSlabs = [&order] {
    return std::count_if(order.slabs.begin(), order.slabs.end(), [](const TextOrderSlab& s) { return s.mapped; });
  };
  TextRef ref;
  LockDatabase(*db);
  for (std::uint32_t i = 0; i < 50; ++i) WriteText(*db, Numbered(u"F", i * 7919 % 1000003), &ref, false);
  ASSERT_TRUE(order.open);
  EXPECT_EQ(order.slabs.size(), 1u);
  EXPECT_EQ(mappedSlabs(), 0);
  for (std::uint32_t i = 0; i < 50000; ++i) WriteText(*db, Numbered(u"T", i * 7919 % 1000003), &ref, false);
  ASSERT_TRUE(order.open);
  ASSERT_GE(order.count, 50000u);
  const std::size_t blockBytes = order.blocks.size() * sizeof(TextOrderBlock);
  ASSERT_GT(blockBytes, platform::kHugePageBytes);  // more than one slab's worth
  EXPECT_EQ(static_cast<std::size_t>(mappedSlabs()), order.slabs.size() - 1);
  EXPECT_LE(order.slabs.size() - 1, blockBytes / platform::kHugePageBytes + 1);
  UnlockDatabase(*db);
  LockDatabase(*db);
  WriteText(*db, u"neu", &ref, false);
  EXPECT_EQ(order.slabs.size(), 1u);
  EXPECT_EQ(mappedSlabs(), 0);
  UnlockDatabase(*db);
  CloseDatabase(std::move(db), 1);
}

}  // namespace
