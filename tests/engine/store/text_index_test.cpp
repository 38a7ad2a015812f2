// Interning a text the lock section has met before, counted: one node read,
// whatever the depth of the tree, with the same counts in the file as a
// search from the root gives.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/file/file_lock.h"
#include "engine/store/text_store.h"
#include "record_test_support.h"

namespace {

using namespace record_test;

constexpr int kCategories = 100;

std::u16string Numbered(const char16_t* prefix, int n) {
  const std::string digits = std::to_string(n);
  return prefix + std::u16string(digits.begin(), digits.end());
}

std::u16string Category(int i) { return Numbered(u"Kategorie ", i * 7919 % 100003); }

struct TextIndexTest : RecordTestBase {
  void SetUp() override {
    StartManualClock();
    RecordTestBase::SetUp();
  }
  TextRef Intern(const std::u16string& text) {
    TextRef ref;
    WriteText(*db, text, &ref, false);
    return ref;
  }
  int16_t CountInFile(const TextRef& ref) {
    uint8_t bytes[TextNodeSize];
    ReadAt(*db, -ref.reference, bytes, TextNodeSize);
    return ReadTextNodeBytes(bytes).referenceCount;
  }
};

TEST_F(TextIndexTest, a_text_met_before_in_the_section_costs_one_node_read) {
  constexpr int kRepeats = 20;
  LockDatabase(*db);
  // Many other texts first, so that the categories lie deep in the tree.
  for (int i = 0; i < 3000; ++i) Intern(Numbered(u"anderer Text ", i * 104729 % 1000003));
  std::vector<TextRef> first;
  for (int c = 0; c < kCategories; ++c) first.push_back(Intern(Category(c)));
  const int64_t before = db->store.textNodeReads;
  for (int r = 0; r < kRepeats; ++r) {
    for (int c = 0; c < kCategories; ++c) {
      const TextRef ref = Intern(Category(c));
      ASSERT_EQ(ref.reference, first[static_cast<size_t>(c)].reference) << c;
    }
  }
  const double perText = static_cast<double>(db->store.textNodeReads - before) / (kRepeats * kCategories);
  EXPECT_LE(perText, 1.0);
  UnlockDatabase(*db);
  // Every interning counted in the file.
  for (int c = 0; c < kCategories; ++c) EXPECT_EQ(CountInFile(first[static_cast<size_t>(c)]), kRepeats + 1) << c;
}

TEST_F(TextIndexTest, a_text_whose_node_left_the_tree_is_stored_anew) {
  LockDatabase(*db);
  const TextRef a = Intern(u"einmalig");
  Intern(u"davor");
  Intern(u"danach");
  ASSERT_LT(a.reference, 0);
  // Its only reference goes: the node leaves the tree and its area is free.
  FreeText(*db, a.reference, a.storedLength);
  const TextRef again = Intern(u"einmalig");
  ASSERT_LT(again.reference, 0);
  EXPECT_EQ(CountInFile(again), 1);
  EXPECT_EQ(ReadText(*db, again.reference, again.storedLength), u"einmalig");
  UnlockDatabase(*db);
}

}  // namespace
