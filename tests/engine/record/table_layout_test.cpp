/*
 * Pins the byte layout of table headers, column blocks, linked-table blocks and record heads, so
 * that a change to the file format shows up as a failing test. Bytes written out by hand are
 * decoded and compared field by field, and structures are encoded and checked at fixed positions,
 * so an encoder and decoder that are wrong in the same way do not pass. The other tests cover the
 * checks on decoded data: whether a header is plausible, as a stored table or as a link, and
 * whether the columns lie inside the record.
 */
#include "engine/record/table_layout.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <string>
#include <vector>

namespace {

// Turns hex digits into bytes, high digit first. Other characters are skipped, so spaces may
// separate bytes, and a single digit left over at the end is dropped.
std::vector<std::uint8_t> FromHex(std::string_view hex) {
  std::vector<std::uint8_t> out;
  int nibbles = 0;
  std::uint8_t cur = 0;
  for (char c : hex) {
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else continue;
    // For b0 the first digit gives 0x0b, and the second shifts it up to 0xb0, which is then pushed
    // as one byte.
    cur = static_cast<std::uint8_t>(cur << 4 | v);
    if (++nibbles == 2) {
      out.push_back(cur);
      nibbles = 0;
      cur = 0;
    }
  }
  return out;
}

// A table header laid out by hand from the field table:
// useCount 2, first 0x00011000, last 0x00012000, autoNumber 7, recordCount 3,
// kind 255, modified 0x0102030405060708, created 0x1112131415161718,
// columnCount 2, recordLength 17, name {-0x00010050, 6}, next 0x00013000,
// comment 0, default -0x00014000, columns 0x00015000.
constexpr std::string_view kHeaderHex =
    "0200"              // useCount
    "00100100"          // firstRecord
    "00200100"          // lastRecord
    "07000000"          // autoNumber
    "03000000"          // recordCount
    "ff"                // tableKind
    "0807060504030201"  // modified
    "1817161514131211"  // created
    "0200"              // columnCount
    "11000000"          // recordLength
    "b0fffeff"          // tableName reference (-0x00010050)
    "06000000"          // tableName length
    "00300100"          // nextTable
    "00000000"          // commentBlock
    "00c0feff"          // defaultBlock (-0x00014000)
    "00500100";         // columnBlock

TEST(TableHeaderLayout, decodes_every_field_at_its_offset) {
  auto bytes = FromHex(kHeaderHex);
  // The fields add up to 65 bytes with no padding: 2 for the use count, 16 for the next four
  // numbers, 1 for the kind, 16 for the two times, 2 and 4 for the column count and record length,
  // 8 for the name and 16 for the last four references.
  ASSERT_EQ(bytes.size(), 65u);
  TableHeader h;
  DecodeTableHeader(std::span<const std::uint8_t, 65>(bytes.data(), 65), h);
  EXPECT_EQ(h.useCount, 2);
  EXPECT_EQ(h.firstRecord, 0x00011000);
  EXPECT_EQ(h.lastRecord, 0x00012000);
  EXPECT_EQ(h.autoNumber, 7);
  EXPECT_EQ(h.recordCount, 3);
  EXPECT_EQ(h.tableKind, 255);
  EXPECT_EQ(h.modified, 0x0102030405060708);
  EXPECT_EQ(h.created, 0x1112131415161718);
  EXPECT_EQ(h.columnCount, 2);
  EXPECT_EQ(h.recordLength, 17);
  // References are signed and stored low byte first: b0 ff fe ff is 0xFFFEFFB0, which is
  // -0x00010050. Reading it as unsigned would lose the sign.
  EXPECT_EQ(h.tableName.reference, -0x00010050);
  EXPECT_EQ(h.tableName.storedLength, 6);
  EXPECT_EQ(h.nextTable, 0x00013000);
  EXPECT_EQ(h.commentBlock, 0);
  EXPECT_EQ(h.defaultBlock, -0x00014000);
  EXPECT_EQ(h.columnBlock, 0x00015000);
}

TEST(TableHeaderLayout, encodes_back_to_the_same_bytes) {
  auto bytes = FromHex(kHeaderHex);
  TableHeader h;
  DecodeTableHeader(std::span<const std::uint8_t, 65>(bytes.data(), 65), h);
  // The output starts as zeros, so a field with a non-zero value that the encoder left out would
  // differ from the original bytes.
  std::array<std::uint8_t, 65> out{};
  EncodeTableHeader(h, out);
  EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.end()), bytes);
}

TEST(TableHeaderLayout, plausibility_bounds_columns_and_record_length) {
  struct Case {
    int columns;
    int recordLength;
    int recordCount;
    bool plausible;
    const char* why;
  } cases[] = {
      {0, 5, 0, true, "empty table"},
      {2, 17, 0, true, "two columns"},
      {255, 4096, 0, true, "upper bounds"},
      {256, 4096, 0, false, "too many columns"},
      {-1, 5, 0, false, "negative column count"},
      {9, 5, 0, false, "record shorter than its head"},
      {1, 4097, 0, false, "record longer than the record buffer"},
  };
  // Nine columns need ten bitmap bits with the deleted bit, so two bytes behind the 4-byte next
  // position. That head is 6 bytes, one more than the record length of 5 in that case.
  for (const Case& c : cases) {
    TableHeader h;
    // The counts tried here, from -1 to 256, all fit in 16 bits, so the cast keeps the value that
    // the check is meant to see.
    h.columnCount = static_cast<std::int16_t>(c.columns);
    h.recordLength = c.recordLength;
    h.recordCount = c.recordCount;
    EXPECT_EQ(IsPlausibleTableHeader(h), c.plausible) << c.why;
  }
}

// Linked (negative record count) and stored headers laid down field by
// field: a link must look like one, whatever its record count says.
TEST(TableHeaderLayout, a_linked_header_must_hold_a_link) {
  // Valid positions run from 0 to 99999, so a name at 100000 already lies outside. INT32_MIN is
  // tried because its positive counterpart does not fit in 32 bits, and negating it in that type
  // would overflow.
  constexpr std::int64_t kFile = 100000;  // length of the file the header lies in
  // Most rows change one field of the valid link in the first row, so a refusal can be put down to
  // that field. In the misread header the count 0x91C7FF00 has its top bit set and turns negative,
  // so it passes for a link by its count alone and has to be refused by the other fields.
  struct Case {
    std::int32_t recordCount;
    std::int16_t columns;
    std::int32_t recordLength;
    std::int32_t first, last;
    TextRef name;
    std::int32_t columnBlock;
    std::int64_t fileLength;
    bool plausible;
    const char* why;
  } cases[] = {
      {-42, 0, 5, 0, 0, {-70000, 5}, -80000, kFile, true, "a link as CreateTable writes it"},
      {-1, 0, 5, 0, 0, {70000, 5}, 80000, kFile, true, "any negative count, raw blocks"},
      {-42, 0, 5, 0, 0, {-70000, 5}, -80000, -1, true, "file length unknown: positions not bounded"},
      {-42, 0, 5, 0, 0, {0, 0}, -80000, kFile, false, "a link without a name"},
      {-42, 0, 5, 0, 0, {-70000, 0}, -80000, kFile, false, "a name of stored length 0"},
      {-42, 0, 5, 0, 0, {1535, 5}, -80000, kFile, false, "a name inside the file header"},
      {-42, 0, 5, 0, 0, {-65583, 5}, -80000, kFile, false, "a name one byte before the first block"},
      {-42, 0, 5, 0, 0, {INT32_MIN, 5}, -80000, kFile, false, "a name at the most negative reference"},
      {-42, 0, 5, 0, 0, {-100000, 5}, -80000, kFile, false, "a name at the end of the file"},
      {-42, 0, 5, 0, 0, {-70000, 5}, 0, kFile, false, "no column block: no link texts"},
      {-42, 0, 5, 0, 0, {-70000, 5}, -1000, kFile, false, "link texts inside the file header"},
      {-42, 0, 5, 0, 0, {-70000, 5}, INT32_MIN, kFile, false, "link texts at the most negative reference"},
      {-42, 0, 5, 0, 0, {-70000, 5}, 150000, kFile, false, "link texts past the end of the file"},
      {-42, 0, 5, 70000, 70000, {-70000, 5}, -80000, kFile, false, "a link has no records"},
      {-42, 0, 5, 0, 70000, {-70000, 5}, -80000, kFile, false, "a link has no last record"},
      {-42, 300, 5, 0, 0, {-70000, 5}, -80000, kFile, false, "300 columns"},
      {-42, 0, -7, 0, 0, {-70000, 5}, -80000, kFile, false, "a record shorter than its head"},
      // 3 bytes into an empty table's header: the count is 00 ff and two
      // bytes of the modified time, the name reference the last byte of the
      // real one (ff) and the low bytes of its length (5).
      {static_cast<std::int32_t>(0x91C7FF00), 0, static_cast<std::int32_t>(0xFE7DB000), 0, 0,
       {0x000005FF, 0}, 0x00000000, kFile, false, "a header read 3 bytes off"},
      {0, 0, 5, 0, 0, {0, 0}, 0, kFile, true, "a stored table needs no link fields"},
      {3, 2, 17, 70000, 70016, {-70000, 5}, -80000, kFile, true, "a stored table with records"},
  };
  for (const Case& c : cases) {
    TableHeader h;
    h.recordCount = c.recordCount;
    h.columnCount = c.columns;
    h.recordLength = c.recordLength;
    h.firstRecord = c.first;
    h.lastRecord = c.last;
    h.tableName = c.name;
    h.columnBlock = c.columnBlock;
    h.tableKind = 255;
    EXPECT_EQ(IsPlausibleTableHeader(h, c.fileLength), c.plausible) << c.why;
  }
}

TEST(ColumnBlockLayout, types_offsets_and_names_sit_at_their_offsets) {
  // The arrays are indexed by column number, so entry 0 belongs to no column and byte 0 stays 0.
  ColumnBlock block;
  block.types[1] = 5;
  block.types[2] = 10;
  block.offsets[1] = 5;
  block.offsets[2] = 9;
  block.names[1] = TextRef{-70000, 1};
  block.names[255] = TextRef{0x00020000, 3};
  ColumnBlockBytes bytes{};
  EncodeColumnBlock(block, bytes);
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(bytes[1], 5);
  EXPECT_EQ(bytes[2], 10);
  // The types fill one byte each from 0 to 255 and the offsets two bytes each from 256. Column 1
  // has its offset at 256 + 2 * 1 = 258 and column 2 at 260. The 256 offsets end at 768, where the
  // names begin.
  EXPECT_EQ(bytes[258], 5);
  EXPECT_EQ(bytes[259], 0);
  EXPECT_EQ(bytes[260], 9);
  // Name of column 1 at 776: -70000 = 0xFFFEEE90, then length 1.
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 776, bytes.begin() + 784),
            FromHex("90eefeff01000000"));
  // Name of column 255 at 768 + 8 * 255 = 2808, the last 8 bytes.
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 2808, bytes.end()),
            FromHex("0000020003000000"));
  ColumnBlock back;
  DecodeColumnBlock(bytes, back);
  EXPECT_EQ(back.types[2], 10);
  EXPECT_EQ(back.offsets[2], 9);
  EXPECT_EQ(back.names[1].reference, -70000);
  EXPECT_EQ(back.names[255].storedLength, 3);
}

TEST(ColumnBlockLayout, columns_must_lie_inside_the_record) {
  TableHeader h;
  h.columnCount = 2;
  // Two columns need a head of 5 bytes, so the first slot may start at 5. Column 2 starts at 9 and
  // its 8 bytes end exactly at 17, the last layout that still fits.
  h.recordLength = 17;
  ColumnBlock block;
  block.types[1] = 5;
  block.offsets[1] = 5;
  block.types[2] = 10;
  block.offsets[2] = 9;
  EXPECT_TRUE(ColumnsFitRecord(h, block));
  block.offsets[2] = 10;  // 10 + 8 > 17
  EXPECT_FALSE(ColumnsFitRecord(h, block));
  // Byte 4 holds the presence bitmap, so a value stored there would overwrite the deleted and
  // presence bits.
  block.offsets[2] = 4;  // inside the record head
  EXPECT_FALSE(ColumnsFitRecord(h, block));
  // The valid offset is put back first, so that only the type can cause the refusal.
  block.offsets[2] = 9;
  block.types[2] = 22;  // not a stored type
  EXPECT_FALSE(ColumnsFitRecord(h, block));
}

// The stored width of a type decides where a record's value slots end; the
// codes that are no value type have none, and a table with such a column
// is not read.
TEST(ColumnBlockLayout, a_column_of_no_value_type_has_no_slot) {
  TableHeader h;
  h.columnCount = 1;
  // The record has its 5-byte head and one byte for the value, so a type one byte wide just fits.
  // The refused codes cannot be caught by the length alone: a width of 0 would give 5 + 0, which
  // is within 6, so a type without a slot has to be turned down for itself.
  h.recordLength = 6;
  ColumnBlock block;
  block.offsets[1] = 5;
  const struct {
    FieldType type;
    bool fits;
  } cases[] = {{TypeInt8, true}, {TypeInt8Alt, true}, {0, false}, {1, false}, {TypeExpression, false}};
  for (const auto& c : cases) {
    block.types[1] = c.type;
    EXPECT_EQ(ColumnsFitRecord(h, block), c.fits) << int(c.type);
  }
}

TEST(LinkedTableBlockLayout, texts_sit_nul_terminated_in_their_fields) {
  LinkedTableBlock link{"@OTHER.DBS", "Kunden", "KOLM"};
  ColumnBlockBytes bytes{};
  // The block is filled with aa first, so that bytes the encoder leaves alone can be told from the
  // zeros it writes.
  bytes.fill(0xAA);
  ASSERT_TRUE(EncodeLinkedTableBlock(link, bytes));
  // The path has 1024 bytes from 776, the table name 128 from 1800 and the source kind 128 from
  // 1928. The expected strings are built with an explicit length so that the closing NUL is
  // compared too: 10 characters and the NUL make 11.
  EXPECT_EQ(std::string(bytes.begin() + 776, bytes.begin() + 787), std::string("@OTHER.DBS\0", 11));
  EXPECT_EQ(bytes[776 + 1023], 0) << "the path field is zero-filled behind its text";
  EXPECT_EQ(std::string(bytes.begin() + 1800, bytes.begin() + 1807), std::string("Kunden\0", 7));
  EXPECT_EQ(std::string(bytes.begin() + 1928, bytes.begin() + 1933), std::string("KOLM\0", 5));
  LinkedTableBlock back;
  DecodeLinkedTableBlock(bytes, back);
  EXPECT_EQ(back.path, "@OTHER.DBS");
  EXPECT_EQ(back.tableName, "Kunden");
  EXPECT_EQ(back.sourceKind, "KOLM");
}

TEST(LinkedTableBlockLayout, refuses_texts_that_do_not_fit_their_field) {
  ColumnBlockBytes bytes{};
  // The longest text is one character shorter than its field, because the closing NUL must fit as
  // well: 1023 + 1 = 1024 for the path and 127 + 1 = 128 for the table name.
  EXPECT_TRUE(EncodeLinkedTableBlock({std::string(1023, 'p'), std::string(127, 't'), "KOLM"}, bytes));
  EXPECT_FALSE(EncodeLinkedTableBlock({std::string(1024, 'p'), "t", "KOLM"}, bytes));
  EXPECT_FALSE(EncodeLinkedTableBlock({"p", std::string(128, 't'), "KOLM"}, bytes));
  EXPECT_FALSE(EncodeLinkedTableBlock({"p", "t", std::string(128, 'k')}, bytes));
}

TEST(LinkedTableBlockLayout, a_text_without_nul_stops_at_its_field_end) {
  ColumnBlockBytes bytes{};
  // With no NUL anywhere in the block, the field width alone must end each text. Otherwise the
  // path would run on into the table name. The decoded texts are one character longer than the
  // encoder would accept.
  bytes.fill('x');
  LinkedTableBlock back;
  DecodeLinkedTableBlock(bytes, back);
  EXPECT_EQ(back.path.size(), 1024u);
  EXPECT_EQ(back.tableName.size(), 128u);
  EXPECT_EQ(back.sourceKind.size(), 128u);
}

TEST(RecordLayout, head_and_bitmap_bits) {
  // next 0x00012345, bitmap 0b00000101 0b00000010: deleted, column 2, column 9.
  auto rec = FromHex("45230100" "05" "02" "0000");
  EXPECT_EQ(RecordNextPosition(rec), 0x00012345);
  EXPECT_TRUE(RecordIsDeleted(rec));
  // Column n has bit n % 8 of byte 4 + n / 8, and bit 0 of byte 4 marks a deleted record. Column 2
  // is therefore 0x04 in byte 4, and column 9 is 0x02 in byte 5.
  EXPECT_TRUE(RecordHasValue(rec, RecordBitmapAt, 2));
  EXPECT_FALSE(RecordHasValue(rec, RecordBitmapAt, 1));
  EXPECT_TRUE(RecordHasValue(rec, RecordBitmapAt, 9));
  // Column 200 would need byte 4 + 25 = 29, but this record has only 8 bytes.
  EXPECT_FALSE(RecordHasValue(rec, RecordBitmapAt, 200)) << "a bit beyond the row reads as clear";
  SetRecordHasValue(rec, RecordBitmapAt, 1, true);
  SetRecordHasValue(rec, RecordBitmapAt, 0, false);
  // Starting from 0x05, setting column 1 gives 0x07 and clearing bit 0 gives 0x06. Column 2 keeps
  // its bit, and the record no longer counts as deleted.
  EXPECT_EQ(rec[4], 0x06);
  EXPECT_EQ(RecordHeadLength(8), 6) << "8 columns and the deleted bit need a second bitmap byte";
  // Seven columns and the deleted bit fill exactly one bitmap byte, so the head is 4 + 1 = 5.
  EXPECT_EQ(RecordHeadLength(7), 5);
}

}  // namespace
