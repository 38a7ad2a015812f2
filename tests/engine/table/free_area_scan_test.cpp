// The free-area scan: what the usage bitmap marks, how the free list is
// rebuilt from the unmarked bytes (lost areas found again, listed areas that
// are in use dropped), and its refusal while another user has the file.

#include "engine/table/free_area_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "engine/table/column_attributes.h"
#include "engine/le_bytes.h"
#include "engine/store/text_store.h"
#include "platform/core/drawing_hooks.h"
#include "record_test_support.h"

namespace {

using namespace record_test;

// Areas sorted by position with touching ones merged.
std::vector<std::pair<int64_t, int64_t>> Merged(std::vector<FreeArea> areas) {
  std::sort(areas.begin(), areas.end(),
            [](const FreeArea& a, const FreeArea& b) { return a.position < b.position; });
  std::vector<std::pair<int64_t, int64_t>> out;  // {start, end}
  for (const FreeArea& a : areas) {
    if (!out.empty() && a.position <= out.back().second) {
      out.back().second = std::max<int64_t>(out.back().second, int64_t{a.position} + a.length);
    } else {
      out.push_back({a.position, int64_t{a.position} + a.length});
    }
  }
  return out;
}

bool AllMarked(const std::vector<uint8_t>& bitmap, int64_t position, int64_t length) {
  for (int64_t n = position; n < position + length; ++n) {
    if (GetBit(bitmap, n) != 1) return false;
  }
  return true;
}

bool NoneMarked(const std::vector<uint8_t>& bitmap, int64_t position, int64_t length) {
  for (int64_t n = position; n < position + length; ++n) {
    if (GetBit(bitmap, n) != 0) return false;
  }
  return true;
}

struct FreeAreaScanTest : RecordTestBase {
  Recordset* rs = nullptr;
  std::vector<int32_t> rows;
  void SetUp() override {
    RecordTestBase::SetUp();
    MakeTable(u"T", u"ID,12,S,10,L,10,B,11");
    rs = OpenTable(*db, u"T");
    ASSERT_TRUE(rs != nullptr);
    for (int i = 0; i < 6; ++i) {
      rows.push_back(AddRecord(*rs));
      FieldValue s, l;
      s.type = l.type = TypeText;
      SetFieldValue(*rs, 2, s, i % 2 ? u"gerade" : u"ungerade", false);
      SetFieldValue(*rs, 3, l, u"Ein Text von mehr als zweiunddreißig Bytes, Zeile " + std::u16string(1, u'0' + i),
                    false);
      FieldValue b = DataValue(TypeBlob, std::vector<uint8_t>(200 + i, static_cast<uint8_t>(i)));
      SetFieldValue(*rs, 4, b, u"", false);
    }
  }
};

TEST_F(FreeAreaScanTest, bitmap_marks_the_header_records_texts_and_blobs) {
  rs->cursor = rows[2];
  FieldValue l, b;
  GetFieldValue(*rs, 3, l);
  GetFieldValue(*rs, 4, b);
  const TextRef text = ReadTextRef(l.value.data());
  const int32_t blobAt = std::abs(PayloadInt32(b));
  const int32_t blobLength = static_cast<int32_t>(PayloadHighWord(b));

  const std::vector<uint8_t> bitmap = BuildUsageBitmap(*db);
  ASSERT_FALSE(bitmap.empty());
  EXPECT_TRUE(db->file.usageBitmap.empty()) << "the bitmap is the caller's afterwards";
  EXPECT_EQ(bitmap.size(), static_cast<size_t>(platform::FileLength(*db->file.descriptor) / 8 + 1));
  EXPECT_TRUE(AllMarked(bitmap, 0, kFileHeaderSize));
  EXPECT_TRUE(AllMarked(bitmap, FindTable(*db, u"T"), TableHeaderSize));
  for (int32_t row : rows) EXPECT_TRUE(AllMarked(bitmap, row, rs->rowSize)) << "record at " << row;
  EXPECT_TRUE(AllMarked(bitmap, text.reference, text.storedLength));
  EXPECT_TRUE(AllMarked(bitmap, blobAt, blobLength));
  for (const FreeArea& a : db->file.freeAreas)
    EXPECT_TRUE(NoneMarked(bitmap, a.position, a.length)) << "free area at " << a.position;
}

TEST_F(FreeAreaScanTest, scan_finds_lost_areas_and_the_heads_of_deleted_records) {
  rs->cursor = rows[1];
  DeleteRecord(*rs, 1);  // keeps its head, which the list does not hold
  rs->cursor = rows[4];
  DeleteRecord(*rs, 1);
  ConsolidateFreeAreas(*db, true);
  std::vector<FreeArea> expected = db->file.freeAreas;
  expected.push_back({rows[1], RecordHeadSize});
  expected.push_back({rows[4], RecordHeadSize});
  // Lose two areas of the list, as a crash or a full header pool would.
  ASSERT_GE(db->file.freeAreas.size(), 2u);
  db->file.freeAreas.erase(db->file.freeAreas.begin(), db->file.freeAreas.begin() + 2);

  EXPECT_EQ(ScanFreeAreas(*db, false), 1);
  EXPECT_EQ(Merged(db->file.freeAreas), Merged(expected));
  EXPECT_TRUE(platform::TakeShownMessages().empty());
}

TEST_F(FreeAreaScanTest, comment_and_default_blocks_with_their_texts_stay_in_use) {
  SetColumnComment(*db, u"T", u"", u"Ein Kommentar zur Tabelle, lang genug fuer einen eigenen Bereich");
  SetColumnDefault(*db, u"T", u"S", u"Ein Standardwert, der ebenfalls mehr als zweiunddreissig Bytes hat");
  const TableHeader h = HeaderOf(*db, u"T");
  AttributeBlock comments, defaults;
  ASSERT_TRUE(LoadAttributeBlock(*db, h.commentBlock, comments));
  ASSERT_TRUE(LoadAttributeBlock(*db, h.defaultBlock, defaults));
  const TextRef comment = comments.entries[0];
  const TextRef fallback = defaults.entries[2];
  ASSERT_GT(comment.reference, 0);
  ASSERT_GT(fallback.reference, 0);
  db->file.freeAreas.clear();
  ASSERT_EQ(ScanFreeAreas(*db, false), 1);
  EXPECT_FALSE(AnyFree(*db, std::abs(h.commentBlock), 2));
  EXPECT_FALSE(AnyFree(*db, std::abs(h.defaultBlock), 2));
  EXPECT_FALSE(AnyFree(*db, comment.reference, comment.storedLength));
  EXPECT_FALSE(AnyFree(*db, fallback.reference, fallback.storedLength));
}

TEST_F(FreeAreaScanTest, listed_area_that_is_in_use_is_dropped) {
  db->file.freeAreas.push_back({rows[3], rs->rowSize});  // a record is not free
  ScanFreeAreas(*db, false);
  EXPECT_FALSE(AnyFree(*db, rows[3], rs->rowSize));
  // The table still works: a new record does not land on the old one.
  const int32_t added = AddRecord(*rs);
  EXPECT_FALSE(added < rows[3] + rs->rowSize && rows[3] < added + rs->rowSize);
}

TEST_F(FreeAreaScanTest, scan_twice_gives_the_same_list) {
  rs->cursor = rows[0];
  DeleteRecord(*rs, 0);
  ScanFreeAreas(*db, false);
  const auto first = Merged(db->file.freeAreas);
  ScanFreeAreas(*db, false);
  EXPECT_EQ(Merged(db->file.freeAreas), first);
}

TEST_F(FreeAreaScanTest, table_that_cannot_be_opened_stops_the_scan) {
  // A use count of -1 marks a table in the middle of a restructuring.
  StoreUseCount(*db, FindTable(*db, u"T"), -1);
  db->file.freeAreas.clear();
  EXPECT_EQ(ScanFreeAreas(*db, false), 0);
  EXPECT_TRUE(db->file.freeAreas.empty()) << "no record of the table was taken for free";
  EXPECT_NE(db->lastError, 0);
  EXPECT_EQ(db->lastErrorText, u"T");
  EXPECT_EQ(db->file.lockDepth, 0);
  StoreUseCount(*db, FindTable(*db, u"T"), 1);
}

TEST_F(FreeAreaScanTest, a_chain_cut_short_by_damage_stops_the_scan) {
  // The second record's link points past the file: the walk ends with damage
  // before it has read rows 3 to 6, whose bytes must not become free.
  const std::int32_t pastEnd = static_cast<std::int32_t>(platform::FileLength(*db->file.descriptor) + 4096);
  std::array<std::uint8_t, 4> link{};
  WriteI32(link.data(), pastEnd);
  ASSERT_EQ(WriteAt(*db, rows[1], link.data(), 4), rows[1]);
  db->file.freeAreas.clear();
  db->lastError = 0;
  EXPECT_EQ(ScanFreeAreas(*db, false), 0);
  EXPECT_TRUE(db->file.freeAreas.empty()) << "no record behind the damage was taken for free";
  EXPECT_EQ(db->lastError, ErrTableNotFound);
  EXPECT_EQ(db->lastErrorText, u"T");
  EXPECT_EQ(db->file.lockDepth, 0);
}

TEST_F(FreeAreaScanTest, refused_while_another_user_has_the_file_open) {
  platform::TakeShownMessages();
  auto second = OpenDatabase(path, 0, 1);
  ASSERT_TRUE(second != nullptr);
  const auto before = db->file.freeAreas.size();
  EXPECT_EQ(ScanFreeAreas(*db, false), 0);
  EXPECT_TRUE(BuildUsageBitmap(*db).empty());
  const auto shown = platform::TakeShownMessages();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].title, u"Achtung");
  EXPECT_EQ(shown[0].text, u"Funktion nur als SingleUser möglich");
  EXPECT_EQ(db->file.lockDepth, 0) << "the lock is given back";
  EXPECT_LE(db->file.freeAreas.size(), before + 8192);
  CloseDatabase(std::move(second), 1);
}

// A refused scan or bitmap gives nothing back: the caller learns why from
// lastError. Besides a second live handle, a process that ended while its
// handle was still held (the kernel lets a killed process's file go a
// moment after the process is reported dead) leaves its slot registered for
// the next opener, which then is not alone; once that handle is gone, the
// opener after it is the first and drops the slot.
TEST_F(FreeAreaScanTest, a_refusal_leaves_its_reason_in_last_error) {
  CloseRecordset(rs);
  CloseDatabase(std::move(db), 1);
  struct Case {
    const char* name;
    bool leftSlot;  // else a second live handle
  } cases[] = {{"a second handle", false}, {"a slot left by a process whose handle outlived it", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<platform::File> lingering;
    std::unique_ptr<Database> second;
    if (c.leftSlot) {
      std::vector<uint8_t> file = ReadWholeFile(path);
      WriteU64(file.data() + kHeaderUserMask, ReadU64(file.data() + kHeaderUserMask) | uint64_t{1} << 4);
      WriteWholeFile(path, file);
      lingering = platform::OpenFile(path, platform::FileAccess::ReadWrite, platform::FileShare::Shared);
      ASSERT_TRUE(lingering != nullptr);
    }
    auto handle = OpenDatabase(path, 0, 1);
    ASSERT_TRUE(handle != nullptr);
    if (c.leftSlot) {
      lingering.reset();
    } else {
      second = OpenDatabase(path, 0, 1);
      ASSERT_TRUE(second != nullptr);
    }
    platform::TakeShownMessages();
    handle->lastError = 0;
    EXPECT_TRUE(BuildUsageBitmap(*handle).empty());
    EXPECT_EQ(handle->lastError, ErrNotSingleUser);
    EXPECT_EQ(handle->lastErrorText, u"Funktion nur als SingleUser möglich");
    handle->lastError = 0;
    handle->lastErrorText.clear();
    EXPECT_EQ(ScanFreeAreas(*handle, false), 0);
    EXPECT_EQ(handle->lastError, ErrNotSingleUser);
    EXPECT_EQ(handle->lastErrorText, u"Funktion nur als SingleUser möglich");
    EXPECT_EQ(platform::TakeShownMessages().size(), 2u) << "the user is told each time";
    EXPECT_EQ(handle->file.lockDepth, 0);
    if (second) CloseDatabase(std::move(second), 1);
    CloseDatabase(std::move(handle), 1);

    auto alone = OpenDatabase(path, 0, 1);
    ASSERT_TRUE(alone != nullptr);
    EXPECT_EQ(ReadU64(LockBytes(path).data() + kHeaderUserMask), uint64_t{1} << 63) << "only its own slot";
    alone->lastError = 0;
    EXPECT_FALSE(BuildUsageBitmap(*alone).empty());
    EXPECT_EQ(alone->lastError, 0);
    CloseDatabase(std::move(alone), 1);
  }
}

TEST_F(FreeAreaScanTest, overview_picture_is_shown_and_the_scan_is_done) {
  rs->cursor = rows[0];
  DeleteRecord(*rs, 0);
  ScanFreeAreas(*db, false);
  const auto plain = Merged(db->file.freeAreas);
  db->file.freeAreas.clear();
  db->lastError = 0;
  EXPECT_EQ(ScanFreeAreas(*db, true), 1);
  EXPECT_EQ(db->lastError, 0);
  EXPECT_EQ(Merged(db->file.freeAreas), plain);
  const auto shown = platform::TakeShownPicture();
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->title, u"Übersicht");
}

}  // namespace
