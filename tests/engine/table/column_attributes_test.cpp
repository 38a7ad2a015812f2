// Comments and default texts of tables and columns: the attribute block's
// layout, its creation and release, and entries that follow their columns.

#include "engine/table/column_attributes.h"

#include <gtest/gtest.h>

#include "engine/table/catalog.h"
#include "engine/database.h"
#include "engine/table/database_open.h"
#include "engine/record/table_layout.h"
#include "engine/store/text_store.h"
#include "platform/core/ui_hooks.h"
#include "storage_fixture.h"

namespace {

using namespace storage_test;

// Checks the texts attached to a table and its columns, from the encoded block up to the calls
// that set, read and shift them. A table header refers to one block for comments and another for
// defaults, and 0 means there is none. Entry i of a block belongs to column i, and entry 0 of the
// comment block to the table itself. The fixture's table T has five columns, so that inserts and
// deletes have neighbours to move. Its helpers read the header and block anew at each call, since
// setting a text can move the block.
struct ColumnAttributesTest : StorageTestBase {
  TempFolder folder;
  std::u16string path = folder.File("attributes.dbs");
  std::unique_ptr<Database> db;
  void SetUp() override {
    db = CreateDatabase(path, 0, 0);
    ASSERT_TRUE(db != nullptr);
    ASSERT_EQ(CreateTable(*db, u"T", 255, u"", u"", u"KOLM", u"c1,5,c2,5,c3,5,c4,5,c5,5"), 0);
  }
  void TearDown() override {
    if (db) CloseDatabase(std::move(db), 1);
    StorageTestBase::TearDown();
  }
  // Must be called again after each change: the block references in an earlier copy may be out of
  // date.
  TableHeader Header() {
    TableHeader h;
    EXPECT_TRUE(LoadTableHeader(*db, FindTable(*db, u"T"), h));
    return h;
  }
  // The column whose comment block entry holds `text`, 0 for none.
  int EntryOf(const std::u16string& text) {
    AttributeBlock block;
    EXPECT_TRUE(LoadAttributeBlock(*db, Header().commentBlock, block));
    // Meant for texts of columns: the table's own comment is in entry 0, and finding it there
    // would look the same as finding nothing. Entries with a stored length of 0 are empty and are
    // not read.
    for (int i = 0; i < 256; ++i) {
      const TextRef r = block.entries[i];
      if (r.storedLength > 0 && ReadText(*db, r.reference, r.storedLength) == text) return i;
    }
    return 0;
  }
};

// Each entry is a 4-byte reference and a 4-byte length, low byte first, so entry 255 starts at 255
// * 8 = 2,040. The negative reference -0x12000 is 0xFFFEE000, stored as 00 E0 FE FF, and must come
// back with its sign. The 256 entries fill 2,048 bytes, and the 8 bytes behind them stay zero.
TEST(AttributeBlockLayout, entry_i_sits_at_offset_8i) {
  AttributeBlock block;
  block.entries[0] = TextRef{0x00011000, 3};
  block.entries[255] = TextRef{-0x00012000, 7};
  AttributeBlockBytes bytes{};
  EncodeAttributeBlock(block, bytes);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8),
            (std::vector<uint8_t>{0x00, 0x10, 0x01, 0x00, 0x03, 0, 0, 0}));
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 2040, bytes.begin() + 2048),
            (std::vector<uint8_t>{0x00, 0xE0, 0xFE, 0xFF, 0x07, 0, 0, 0}));
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 2048, bytes.end()), std::vector<uint8_t>(8, 0));
  AttributeBlock back;
  DecodeAttributeBlock(bytes, back);
  EXPECT_EQ(back.entries[255].reference, -0x00012000);
}

// An empty text removes an entry. The block is given up when its last entry goes, whether that
// belongs to a column or to the table, and the header's reference returns to 0. Table and column
// names are matched without case, and an unknown column reads as an empty text.
TEST_F(ColumnAttributesTest, first_comment_makes_the_block_and_clearing_the_last_frees_it) {
  EXPECT_EQ(Header().commentBlock, 0);
  SetColumnComment(*db, u"T", u"C2", u"zweite Spalte");
  SetColumnComment(*db, u"t", u"", u"die Tabelle");
  EXPECT_NE(Header().commentBlock, 0);
  EXPECT_EQ(GetColumnComment(*db, u"T", u"c2"), u"zweite Spalte");
  EXPECT_EQ(GetColumnComment(*db, u"T", u""), u"die Tabelle");
  EXPECT_EQ(GetColumnComment(*db, u"T", u"c3"), u"");
  EXPECT_EQ(GetColumnComment(*db, u"T", u"nope"), u"");
  SetColumnComment(*db, u"T", u"c2", u"");
  EXPECT_NE(Header().commentBlock, 0) << "the table's own comment keeps the block";
  SetColumnComment(*db, u"T", u"", u"");
  EXPECT_EQ(Header().commentBlock, 0);
  EXPECT_EQ(GetColumnComment(*db, u"T", u""), u"");
}

// Unlike a comment, a default cannot belong to the table itself, so an empty column name must not
// even create the block. ReadTableInfo delivers the default of column i in texts[512 + i] when its
// last argument is true.
TEST_F(ColumnAttributesTest, defaults_need_a_column) {
  SetColumnDefault(*db, u"T", u"", u"1+1");
  EXPECT_EQ(Header().defaultBlock, 0) << "an empty column name changes nothing";
  SetColumnDefault(*db, u"T", u"c4", u"now()");
  EXPECT_NE(Header().defaultBlock, 0);
  EXPECT_EQ(GetColumnDefault(*db, u"T", u"C4"), u"now()");
  EXPECT_EQ(GetColumnDefault(*db, u"T", u"c1"), u"");
  EXPECT_EQ(GetColumnComment(*db, u"T", u"c4"), u"") << "defaults and comments are apart";
  TableInfo info;
  ASSERT_NE(ReadTableInfo(*db, u"T", info, true), 0);
  EXPECT_EQ(info.texts[512 + 4], u"now()");
  SetColumnDefault(*db, u"Missing", u"c4", u"x");
  EXPECT_EQ(GetColumnDefault(*db, u"Missing", u"c4"), u"");
}

// The last argument of ShiftColumnAttributes is true for an insert and false for a delete. Column
// 3 moves to 4 with the insert at 2, then back to 3 with the delete of 1. Comments and defaults
// are in separate blocks, and both have to be shifted.
TEST_F(ColumnAttributesTest, comments_follow_their_columns) {
  SetColumnComment(*db, u"T", u"c3", u"dritte");
  SetColumnDefault(*db, u"T", u"c3", u"3");
  ShiftColumnAttributes(*db, u"T", 2, true);
  EXPECT_EQ(EntryOf(u"dritte"), 4) << "an insert at 2 moves column 3 to 4";
  TableInfo info;
  ReadTableInfo(*db, u"T", info, true);
  EXPECT_EQ(info.texts[512 + 4], u"3") << "the default moves with it";
  ShiftColumnAttributes(*db, u"T", 1, false);
  EXPECT_EQ(EntryOf(u"dritte"), 3) << "a delete in front moves it back down";
}

TEST_F(ColumnAttributesTest, deleting_column_1_moves_column_3_to_2) {
  SetColumnComment(*db, u"T", u"c3", u"dritte");
  ShiftColumnAttributes(*db, u"T", 1, false);
  EXPECT_EQ(EntryOf(u"dritte"), 2);
  ShiftColumnAttributes(*db, u"T", 0, true);
  ShiftColumnAttributes(*db, u"T", 256, true);
  EXPECT_EQ(EntryOf(u"dritte"), 2) << "column numbers outside 1..255 change nothing";
}

// A shift that just overwrote entry 1 would leave its text allocated with nothing referring to it,
// so the area has to turn up in the free list.
TEST_F(ColumnAttributesTest, deleting_a_column_frees_its_comment) {
  SetColumnComment(*db, u"T", u"c1", std::u16string(400, u'b'));
  AttributeBlock block;
  ASSERT_TRUE(LoadAttributeBlock(*db, Header().commentBlock, block));
  // Noted before the shift, because afterwards the entry no longer tells where the text was.
  const TextRef freed = block.entries[1];
  ASSERT_GT(freed.reference, 0);
  ShiftColumnAttributes(*db, u"T", 1, false);
  bool listed = false;
  // An area counts if it overlaps the old text and ends where the text ended. If the text was at
  // 70000 with 400 bytes and the new block took the first 100, the free area would run from 70100
  // to 70400 and still match.
  for (const FreeArea& a : db->file.freeAreas) {
    // The rewritten block may take the front of the freed area.
    if (a.position < freed.reference + freed.storedLength && freed.reference < a.position + a.length &&
        a.position + a.length == freed.reference + freed.storedLength)
      listed = true;
  }
  EXPECT_TRUE(listed) << "the deleted column's text area is free again";
  ASSERT_TRUE(LoadAttributeBlock(*db, Header().commentBlock, block));
  EXPECT_EQ(block.entries[1].reference, 0);
}

TEST_F(ColumnAttributesTest, a_damaged_block_reads_as_no_comment_with_a_message) {
  SetColumnComment(*db, u"T", u"c1", u"x");
  TableHeader h = Header();
  // A negative reference means a packed block at the negated position. The two bytes written there
  // below are its stored length.
  ASSERT_LT(h.commentBlock, 0);
  uint8_t bad[2] = {0, 0};  // stored length 0
  WriteAt(*db, -h.commentBlock, bad, 2);
  // Clears earlier messages, so that the single one expected below comes from this read.
  platform::ResetUiHooks();
  EXPECT_EQ(GetColumnComment(*db, u"T", u"c1"), u"");
  const auto shown = platform::TakeShownMessages();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, u"Fehler");
  EXPECT_EQ(shown[0].text, u"fehler beim entpacken von comment");
  // The old block may still hold texts worth rescuing. Setting a comment for another column must
  // therefore not put a new block in its place, and the header keeps its reference.
  SetColumnComment(*db, u"T", u"c2", u"y");
  EXPECT_EQ(Header().commentBlock, h.commentBlock) << "an unreadable block is not overwritten";
}

}  // namespace
