// The overview picture of the free-area scan, shown headless: one pixel per
// file byte in four colours, the list it leaves, the file too large for a
// picture and the refusal while another user has the file.

#include "engine/table/free_area_overview.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <utility>

#include "engine/table/free_area_scan.h"
#include "platform/core/drawing_hooks.h"
#include "platform/core/memory_status.h"
#include "record_fixture.h"
#include "record_test_support.h"

namespace {

using namespace record_test;

using AreaList = std::vector<std::pair<int32_t, int32_t>>;

AreaList AreasOf(const Database& db) {
  AreaList out;
  for (const FreeArea& a : db.file.freeAreas) out.push_back({a.position, a.length});
  return out;
}

bool Listed(const AreaList& areas, int64_t byte) {
  for (const auto& [position, length] : areas)
    if (position <= byte && byte < int64_t{position} + length) return true;
  return false;
}

int32_t PixelOfByte(const platform::PlainPicture& picture, int64_t byte) {
  return platform::PlainPixel(picture, static_cast<int32_t>(byte % OverviewWidth),
                              static_cast<int32_t>(byte / OverviewWidth));
}

// One table T; its second record and three loose blocks laid down by hand:
// a record the list holds although it is in use, a free block the list
// holds, and one it has lost. Before them a plain scan made the list right.
struct FreeAreaOverviewTest : RecordTestBase {
  static constexpr int32_t LooseLength = 100;
  int32_t record = 0;       // in use, not listed
  int32_t listedInUse = 0;  // in use, listed
  int32_t lost = 0;         // free, not listed
  int32_t listedFree = 0;   // free, listed
  int32_t rowSize = 0;
  AreaList before;          // the list the scan starts from

  void SetUp() override {
    RecordTestBase::SetUp();
    platform::ResetDrawingHooks();
    MakeTable(u"T", u"N,5");
    Recordset* rs = OpenTable(*db, u"T");
    ASSERT_TRUE(rs != nullptr);
    rowSize = rs->rowSize;
    CloseRecordset(rs);
    ASSERT_EQ(ScanFreeAreas(*db, false), 1);
    const int32_t table = FindTable(*db, u"T");
    record = AppendByHand(*db, table, RecordBytes(rowSize));
    listedInUse = AppendByHand(*db, table, RecordBytes(rowSize));
    lost = WriteLoose(*db, RecordBytes(LooseLength));
    listedFree = WriteLoose(*db, RecordBytes(LooseLength));
    AddFreeArea(*db, listedFree, LooseLength);
    AddFreeArea(*db, listedInUse, rowSize);
    LoadFreeAreas(*db);
    ConsolidateFreeAreas(*db, true);
    before = AreasOf(*db);
    platform::TakeShownMessages();
  }
  void TearDown() override {
    platform::ResetDrawingHooks();
    RecordTestBase::TearDown();
  }
  void RestoreList() {
    db->file.freeAreas.clear();
    for (const auto& [position, length] : before) db->file.freeAreas.push_back({position, length});
  }
};

TEST_F(FreeAreaOverviewTest, pixels_show_used_listed_lost_and_wrongly_listed_bytes) {
  const int64_t length = platform::FileLength(*db->file.descriptor);
  ASSERT_EQ(ScanFreeAreas(*db, true), 1);
  EXPECT_EQ(db->lastError, 0);
  const AreaList after = AreasOf(*db);
  EXPECT_TRUE(platform::TakeShownMessages().empty());
  std::optional<platform::ShownPicture> shown = platform::TakeShownPicture();
  ASSERT_TRUE(shown.has_value()) << "the picture window was not opened";
  EXPECT_EQ(shown->title, u"Übersicht");
  EXPECT_EQ(shown->x, 0);
  EXPECT_EQ(shown->y, 0);
  const platform::PlainPicture& picture = shown->picture;
  EXPECT_EQ(picture.width, 1620);
  EXPECT_EQ(picture.height, length / 1620 + 2);

  struct Case {
    const char* what;
    int64_t byte;
    int32_t color;
  };
  const Case cases[] = {
      {"header", 0, 0x000000},
      {"header end", kFileHeaderSize - 1, 0x000000},
      {"record", record, 0x000000},
      {"record end", record + rowSize - 1, 0x000000},
      {"listed free area", listedFree, 0xFFFFFF},
      {"listed free area end", listedFree + LooseLength - 1, 0xFFFFFF},
      {"lost free area", lost, 0x00FF00},
      {"lost free area end", lost + LooseLength - 1, 0x00FF00},
      {"listed area in use", listedInUse, 0x0000FF},
      {"listed area in use end", listedInUse + rowSize - 1, 0x0000FF},
      {"behind the file", length, 0xFFFFFF},
      {"last pixel", int64_t{picture.width} * picture.height - 1, 0xFFFFFF},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PixelOfByte(picture, c.byte), c.color) << c.what << " at byte " << c.byte;

  // Every byte of the file: its colour from the list before and after.
  int64_t wrong = 0, green = 0, red = 0;
  for (int64_t n = 0; n < length; ++n) {
    const bool wasListed = Listed(before, n), isFree = Listed(after, n);
    const int32_t expected = isFree ? (wasListed ? 0xFFFFFF : 0x00FF00)
                                    : (wasListed ? 0x0000FF : 0x000000);
    const int32_t seen = PixelOfByte(picture, n);
    if (seen != expected && ++wrong <= 5) ADD_FAILURE() << "byte " << n << " pixel " << std::hex << seen;
    green += seen == 0x00FF00;
    red += seen == 0x0000FF;
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(green, LooseLength) << "only the lost block is green";
  EXPECT_EQ(red, rowSize) << "only the listed record is red";
}

TEST_F(FreeAreaOverviewTest, list_after_the_scan_is_the_one_without_the_picture) {
  ASSERT_EQ(ScanFreeAreas(*db, false), 1);
  const AreaList plain = AreasOf(*db);
  EXPECT_FALSE(platform::TakeShownPicture().has_value()) << "no picture without showOverview";
  RestoreList();
  ASSERT_EQ(ScanFreeAreas(*db, true), 1);
  EXPECT_EQ(AreasOf(*db), plain);
  EXPECT_TRUE(platform::TakeShownPicture().has_value());
  EXPECT_TRUE(Listed(plain, lost));
  EXPECT_FALSE(Listed(plain, listedInUse));
  EXPECT_EQ(db->file.lockDepth, 0);
}

TEST(FreeAreaOverviewRows, a_picture_needs_the_file_length_over_1620_plus_two_rows) {
  struct Case {
    int64_t length;
    int64_t rows;
  };
  const Case cases[] = {{0, 2},
                        {1619, 2},
                        {1620, 3},
                        {int64_t{30998} * 1620 - 1, 30999},  // the tallest picture made
                        {int64_t{30998} * 1620, 31000}};     // the first one refused
  for (const Case& c : cases) EXPECT_EQ(OverviewRows(c.length), c.rows) << "length " << c.length;
}

TEST_F(FreeAreaOverviewTest, file_too_large_for_a_picture_gets_the_message_and_a_full_scan) {
  const int64_t oldLength = platform::FileLength(*db->file.descriptor);
  const int64_t tooLarge = int64_t{30998} * 1620;  // 31,000 rows
  std::filesystem::resize_file(std::filesystem::path(path), static_cast<uintmax_t>(tooLarge));
  ASSERT_EQ(platform::FileLength(*db->file.descriptor), tooLarge);

  ASSERT_EQ(ScanFreeAreas(*db, true), 1);
  EXPECT_FALSE(platform::TakeShownPicture().has_value()) << "no window";
  const auto shown = platform::TakeShownMessages();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, u"Achtung");
  EXPECT_EQ(shown[0].text, u"Datei ist zu groß Bild kann nicht mehr angezeigt werden");
  // The scan went on: the new space behind the old end is found, the
  // wrongly listed record is dropped.
  EXPECT_TRUE(IsFree(*db, oldLength, tooLarge - oldLength));
  EXPECT_TRUE(IsFree(*db, lost, LooseLength));
  EXPECT_FALSE(AnyFree(*db, listedInUse, rowSize));
  EXPECT_EQ(db->file.lockDepth, 0);
}

TEST_F(FreeAreaOverviewTest, picture_without_memory_for_it_is_left_out_and_the_scan_done) {
  const int64_t length = platform::FileLength(*db->file.descriptor);
  // Enough for the bitmap and its reserve, not for the picture as well.
  platform::SetMemoryStatusOverride({1 << 30, 64 * 1024 * 1024 + length / 8 + 1 + 1024});
  const int32_t result = ScanFreeAreas(*db, true);
  platform::ClearMemoryStatusOverride();
  ASSERT_EQ(result, 1);
  EXPECT_EQ(db->lastError, 113);
  EXPECT_FALSE(platform::TakeShownPicture().has_value());
  EXPECT_EQ(platform::TakeShownMessages().size(), 1u);
  EXPECT_TRUE(IsFree(*db, lost, LooseLength));
  EXPECT_FALSE(AnyFree(*db, listedInUse, rowSize));
}

TEST_F(FreeAreaOverviewTest, refused_with_the_picture_while_another_user_has_the_file_open) {
  auto second = OpenDatabase(path, 0, 1);
  ASSERT_TRUE(second != nullptr);
  platform::TakeShownMessages();
  EXPECT_EQ(ScanFreeAreas(*db, true), 0);
  const auto shown = platform::TakeShownMessages();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, u"Achtung");
  EXPECT_EQ(shown[0].text, u"Funktion nur als SingleUser möglich");
  EXPECT_FALSE(platform::TakeShownPicture().has_value()) << "no window";
  EXPECT_EQ(db->file.lockDepth, 0);
  CloseDatabase(std::move(second), 1);
}

}  // namespace
