#include "engine/store/text_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "engine/database.h"
#include "engine/le_bytes.h"
#include "platform/core/file.h"
#include "platform/core/ui_hooks.h"
#include "storage_fixture.h"
#include "values/utf8.h"

namespace {

using namespace storage_test;
using Bytes = std::vector<std::uint8_t>;

class TextStore : public HandMadeDatabaseTest {
 protected:
  void SetUp() override {
    OpenHandMade("texts.dbs");
    platform::ResetUiHooks();
  }
  TextNode Node(std::int32_t position) {
    Bytes b = At(position, TextNodeSize);
    return ReadTextNodeBytes(b.data());
  }
  void SetCount(std::int32_t position, std::int16_t count) {
    std::uint8_t b[2];
    WriteI16(b, count);
    WriteAt(*db_, position + 9, b, 2);
  }
  std::int32_t Root() { return ReadI32(At(39, 4).data()); }
};

std::u16string U(const std::string& utf8) { return FromUtf8(utf8); }

TEST_F(TextStore, the_first_interned_text_creates_the_root_and_is_laid_out_as_nodes) {
  TextRef ref;
  EXPECT_EQ(WriteText(*db_, u"abc", &ref, false), 3);
  // "MODIFIED" at 65,584, the root node at 65,592, "abc" at 65,607, its node
  // at 65,610; "abc" is greater than "MODIFIED", so it hangs to the right.
  EXPECT_EQ(ref.reference, -65610);
  EXPECT_EQ(ref.storedLength, 3);
  EXPECT_EQ(Root(), 65592);
  EXPECT_EQ(At(65584, 8), (Bytes{'M', 'O', 'D', 'I', 'F', 'I', 'E', 'D'}));
  EXPECT_EQ(Hex(At(65592, 15)), "00 00 00 00 30 00 01 00 08 ff ff 4a 00 01 00");
  EXPECT_EQ(At(65607, 3), (Bytes{'a', 'b', 'c'}));
  EXPECT_EQ(Hex(At(65610, 15)), "00 00 00 00 47 00 01 00 03 01 00 00 00 00 00");
  EXPECT_EQ(ReadText(*db_, ref.reference, ref.storedLength), u"abc");
  EXPECT_EQ(db_->store.textTreeChanges, 1);
}

TEST_F(TextStore, interning_twice_counts_two_and_freeing_twice_removes_the_node) {
  TextRef a, b;
  WriteText(*db_, u"Kunde", &a, false);
  WriteText(*db_, u"Kunde", &b, false);
  EXPECT_EQ(a.reference, b.reference);
  EXPECT_EQ(Node(-a.reference).referenceCount, 2);
  FreeText(*db_, a.reference, a.storedLength);
  EXPECT_EQ(Node(-a.reference).referenceCount, 1);
  TextNode node = Node(-a.reference);
  FreeText(*db_, b.reference, b.storedLength);
  EXPECT_EQ(Node(Root()).right, 0);
  EXPECT_TRUE(HasFreeArea(-a.reference, TextNodeSize));
  EXPECT_TRUE(HasFreeArea(node.textPosition, node.storedLength));
  EXPECT_LT(FindTextNode(*db_, u"Kunde", nullptr, 0, 0), 0);
}

TEST_F(TextStore, the_form_follows_the_length_and_the_options) {
  struct Case { std::u16string text; bool direct; int8_t directTexts; bool interned; const char* why; };
  const Case cases[] = {
      {std::u16string(31, u'x'), false, 0, true, "31 bytes are interned"},
      {std::u16string(32, u'x'), false, 0, false, "32 bytes are stored directly"},
      {U("\xc3\xa4\xc3\xb6\xc3\xbc"), false, 0, true, "length counts UTF-8 bytes"},
      {std::u16string(16, u'\u00e4'), false, 0, false, "16 umlauts are 32 UTF-8 bytes"},
      {u"kurz", true, 0, false, "the direct flag"},
      {u"kurz", false, -1, false, "the database's direct-texts option"},
  };
  for (const Case& c : cases) {
    db_->store.directTexts = c.directTexts;
    TextRef ref;
    std::int32_t length = WriteText(*db_, c.text, &ref, c.direct);
    EXPECT_EQ(ref.reference < 0, c.interned) << c.why;
    EXPECT_EQ(length, static_cast<std::int32_t>(ToUtf8(c.text).size())) << c.why;
    EXPECT_EQ(ReadText(*db_, ref.reference, ref.storedLength), c.text) << c.why;
  }
}

TEST_F(TextStore, the_empty_text_and_length_zero_read_as_empty) {
  TextRef ref{123, 456};
  EXPECT_EQ(WriteText(*db_, u"", &ref, false), 0);
  EXPECT_EQ(ref.reference, 0);
  EXPECT_EQ(ref.storedLength, 0);
  EXPECT_EQ(ReadText(*db_, 0, 10), u"");
  EXPECT_EQ(ReadText(*db_, 70000, 0), u"");
  EXPECT_EQ(Root(), 0);  // nothing interned, no tree
}

TEST_F(TextStore, compressed_only_when_the_stream_is_two_bytes_shorter) {
  db_->store.compressTexts = -1;
  TextRef ref;
  std::u16string sixteen(16, u'a');
  EXPECT_LT(WriteText(*db_, sixteen, &ref, true), 15);
  Bytes stored = At(ref.reference, ref.storedLength);
  EXPECT_EQ(stored[0], 0x00);
  EXPECT_EQ(stored[1], 0x90);  // Huffman length byte of 16
  EXPECT_EQ(ReadText(*db_, ref.reference, ref.storedLength), sixteen);

  std::u16string fifteen(15, u'a');
  EXPECT_EQ(WriteText(*db_, fifteen, &ref, true), 15);
  EXPECT_EQ(At(ref.reference, 1)[0], 'a');

  std::u16string umlauts(8, u'\u00fc');  // 16 bytes >= 0x80: escaped, never shorter
  EXPECT_EQ(WriteText(*db_, umlauts, &ref, true), 16);
  EXPECT_EQ(ReadText(*db_, ref.reference, ref.storedLength), umlauts);

  std::u16string longText = u"Sehr geehrte Damen und Herren, wir bestaetigen Ihre Bestellung.";
  std::int32_t length = WriteText(*db_, longText, &ref, false);
  EXPECT_GT(ref.reference, 0);
  EXPECT_LT(length, static_cast<std::int32_t>(longText.size()));
  EXPECT_EQ(ReadText(*db_, ref.reference, ref.storedLength), longText);
}

// A decoded stream is kept by its coded bytes: read again it is not decoded
// again, and other bytes at the same place (another process rewrote them)
// read as their own text, never as the text kept for that place.
TEST_F(TextStore, a_compressed_text_read_again_is_decoded_once_and_new_bytes_in_its_place_read_as_theirs) {
  db_->store.compressTexts = -1;
  const std::u16string first = u"Sehr geehrte Damen und Herren, wir bestaetigen Ihre Bestellung.";
  const std::u16string second = u"Bitte senden Sie uns die Rechnung an die neue Anschrift, danke.";
  TextRef a, b;
  WriteText(*db_, first, &a, true);
  WriteText(*db_, second, &b, true);
  ASSERT_GT(a.reference, 0);
  ASSERT_GT(b.reference, 0);
  ASSERT_EQ(At(a.reference, 1)[0], 0x00);  // both compressed
  ASSERT_EQ(At(b.reference, 1)[0], 0x00);
  const std::int64_t before = db_->store.streamDecodes;
  EXPECT_EQ(ReadText(*db_, a.reference, a.storedLength), first);
  EXPECT_EQ(ReadText(*db_, a.reference, a.storedLength), first);
  EXPECT_EQ(db_->store.streamDecodes - before, 1);

  // The second stream's bytes over the first's place, as a peer's rewrite
  // leaves them; the place and this handle's memory are the same.
  const Bytes secondBytes = At(b.reference, b.storedLength);
  const Bytes firstBytes = At(a.reference, a.storedLength);
  const std::int32_t room = std::max(a.storedLength, b.storedLength);
  Bytes over = secondBytes;
  over.resize(static_cast<std::size_t>(room), 0);
  WriteAt(*db_, a.reference, over.data(), room);
  EXPECT_EQ(ReadText(*db_, a.reference, b.storedLength), second);
  // One code bit changed in the stream is another stream, decoded anew.
  Bytes flipped = firstBytes;
  flipped[flipped.size() / 2] ^= 0x10;
  WriteAt(*db_, a.reference, flipped.data(), a.storedLength);
  const std::int64_t beforeFlip = db_->store.streamDecodes;
  EXPECT_NE(ReadText(*db_, a.reference, a.storedLength), first);
  EXPECT_EQ(db_->store.streamDecodes - beforeFlip, 1);
  WriteAt(*db_, a.reference, firstBytes.data(), a.storedLength);
  EXPECT_EQ(ReadText(*db_, a.reference, a.storedLength), first);
}

// More streams than the handle keeps slots for, read in turn twice: each
// reads as its own text whichever stream took its slot over meanwhile.
TEST_F(TextStore, many_compressed_texts_read_in_turn_each_read_as_their_own) {
  db_->store.compressTexts = -1;
  std::vector<std::u16string> texts;
  std::vector<TextRef> refs;
  for (int i = 0; i < 1500; ++i) {
    const std::string t = "name|Feld" + std::to_string(i) + "|caption|Bezeichnung " + std::to_string(i * 7 % 1000) +
                          "|font|Arial|size|" + std::to_string(8 + i % 5);
    texts.push_back(std::u16string(t.begin(), t.end()));
    TextRef ref;
    WriteText(*db_, texts.back(), &ref, true);
    ASSERT_GT(ref.reference, 0);
    refs.push_back(ref);
  }
  for (int round = 0; round < 2; ++round)
    for (std::size_t i = 0; i < texts.size(); ++i)
      ASSERT_EQ(ReadText(*db_, refs[i].reference, refs[i].storedLength), texts[i]) << "round " << round << " text " << i;
}

TEST_F(TextStore, reference_counts_end_in_permanent) {
  TextRef ref;
  WriteText(*db_, u"oft", &ref, false);
  SetCount(-ref.reference, 32765);
  WriteText(*db_, u"oft", &ref, false);
  EXPECT_EQ(Node(-ref.reference).referenceCount, 32766);
  WriteText(*db_, u"oft", &ref, false);
  EXPECT_EQ(Node(-ref.reference).referenceCount, -1);
  FreeText(*db_, ref.reference, ref.storedLength);
  EXPECT_EQ(Node(-ref.reference).referenceCount, -1);

  TextRef root;
  WriteText(*db_, u"MODIFIED", &root, false);
  EXPECT_EQ(root.reference, -Root());
  EXPECT_EQ(Node(Root()).referenceCount, -1);
}

TEST_F(TextStore, texts_that_differ_in_case_are_different_nodes) {
  TextRef lower, upper;
  WriteText(*db_, u"name", &lower, false);
  WriteText(*db_, u"NAME", &upper, false);
  EXPECT_NE(lower.reference, upper.reference);
  EXPECT_EQ(ReadText(*db_, upper.reference, upper.storedLength), u"NAME");
}

TEST_F(TextStore, a_text_ends_at_its_first_zero_character) {
  TextRef ref;
  std::u16string withZero = u"ab";
  withZero.push_back(u'\0');
  withZero += u"cd";
  WriteText(*db_, withZero, &ref, false);
  EXPECT_EQ(ReadText(*db_, ref.reference, ref.storedLength), u"ab");
  std::u16string leadingZero(1, u'\0');
  leadingZero += std::u16string(40, u'x');
  EXPECT_EQ(WriteText(*db_, leadingZero, &ref, false), 0);
  EXPECT_EQ(ref.reference, 0);
}

TEST_F(TextStore, removing_a_node_with_two_subtrees_keeps_every_text_in_the_tree) {
  // Below the root: "m" with "f" (and "c", "h") on the left, "t" (and "p",
  // "w") on the right. Removing "m" puts "t" in its place and hangs "f"
  // below "p", the smallest of the right side.
  std::vector<std::u16string> texts = {u"m", u"f", u"t", u"c", u"h", u"p", u"w"};
  std::vector<TextRef> refs(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) WriteText(*db_, texts[i], &refs[i], false);
  std::int32_t m = -refs[0].reference;
  FreeText(*db_, refs[0].reference, refs[0].storedLength);
  EXPECT_EQ(Node(Root()).right, -refs[2].reference);
  EXPECT_EQ(Node(-refs[5].reference).left, -refs[1].reference);
  EXPECT_TRUE(HasFreeArea(m, TextNodeSize));
  for (std::size_t i = 1; i < texts.size(); ++i)
    EXPECT_EQ(FindTextNode(*db_, texts[i], nullptr, 0, 0), -refs[i].reference) << i;
}

TEST_F(TextStore, removal_changes_nothing_when_the_search_gives_up) {
  std::vector<std::u16string> texts = {u"m", u"f", u"t", u"p"};
  std::vector<TextRef> refs(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) WriteText(*db_, texts[i], &refs[i], false);
  // Damage the left link of "p" so that the smallest node of the right side
  // of "m" cannot be found.
  std::int32_t p = -refs[3].reference;
  std::uint8_t link[4];
  WriteI32(link, 0x7FFFFF00);
  WriteAt(*db_, p, link, 4);
  FreeText(*db_, refs[0].reference, refs[0].storedLength);
  TextNode mNode = Node(-refs[0].reference);
  EXPECT_EQ(mNode.referenceCount, 0);  // stays, with count 0
  EXPECT_EQ(mNode.left, -refs[1].reference);
  EXPECT_EQ(Node(Root()).right, -refs[0].reference);
  EXPECT_FALSE(HasFreeArea(-refs[0].reference, TextNodeSize));
}

TEST_F(TextStore, damaged_nodes_read_as_empty_with_the_message) {
  TextRef ref;
  WriteText(*db_, u"abc", &ref, false);
  std::uint8_t pos[4];
  WriteI32(pos, 100);  // text position inside the header
  WriteAt(*db_, -ref.reference + 4, pos, 4);
  platform::TakeShownMessages();
  EXPECT_EQ(ReadText(*db_, ref.reference, ref.storedLength), u"");
  auto shown = platform::TakeShownMessages();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, u"FEHLER be readstring");
  EXPECT_EQ(shown[0].text, u"Text nicht gefunden");

  EXPECT_EQ(ReadText(*db_, -0x7FFFFFF0, 3), u"");        // node beyond the file
  EXPECT_EQ(ReadText(*db_, INT32_MIN, 3), u"");
  EXPECT_EQ(ReadText(*db_, 70000, 0x7FFFFFF0), u"");     // length beyond the file
  EXPECT_EQ(ReadText(*db_, 1000, 5), u"");               // inside the header
  std::size_t areas = db_->file.freeAreas.size();
  FreeText(*db_, 70000, 0x7FFFFFF0);
  EXPECT_EQ(db_->file.freeAreas.size(), areas);  // never frees what the file cannot hold
}

TEST_F(TextStore, a_cycle_in_the_tree_ends_the_search_and_the_text_is_stored_directly) {
  TextRef a;
  WriteText(*db_, u"zzz", &a, false);
  std::uint8_t link[4];
  WriteI32(link, -a.reference);
  WriteAt(*db_, -a.reference + 11, link, 4);  // "zzz" is its own right child
  WriteAt(*db_, -a.reference, link, 4);       // and its own left child
  TextRef b;
  WriteText(*db_, u"zzzz", &b, false);
  EXPECT_GT(b.reference, 0);
  EXPECT_EQ(ReadText(*db_, b.reference, b.storedLength), u"zzzz");
  EXPECT_LE(MeasureTreeDepth(*db_, Root(), 1, 4000), 4001);
  WalkTextTree(*db_, Root());
  MaintainTextTree(*db_, true);
}

TEST_F(TextStore, maintenance_rebalances_a_deep_tree_and_keeps_every_node) {
  std::vector<TextRef> refs(200);
  auto name = [](int i) {
    std::u16string t = u"t000";
    t[1] = static_cast<char16_t>(u'0' + i / 100);
    t[2] = static_cast<char16_t>(u'0' + i / 10 % 10);
    t[3] = static_cast<char16_t>(u'0' + i % 10);
    return t;
  };
  for (int i = 0; i < 200; ++i) WriteText(*db_, name(i), &refs[static_cast<std::size_t>(i)], false);
  EXPECT_EQ(MeasureTreeDepth(*db_, Root(), 1, 4000), 201);
  MaintainTextTree(*db_, false);  // the first unforced run: depth > 150
  std::int32_t depth = MeasureTreeDepth(*db_, Root(), 1, 4000);
  EXPECT_LT(depth, 150) << depth;
  for (int i = 0; i < 200; ++i)
    ASSERT_EQ(FindTextNode(*db_, name(i), nullptr, 0, 0), -refs[static_cast<std::size_t>(i)].reference) << i;
  EXPECT_EQ(db_->store.textTreeChanges, 0);
}

TEST_F(TextStore, marking_the_tree_marks_its_nodes_and_texts) {
  TextRef ref;
  WriteText(*db_, u"abc", &ref, false);
  std::int64_t length = platform::FileLength(*db_->file.descriptor);
  db_->file.usageBitmap.assign(static_cast<std::size_t>(length / 8 + 1), 0);
  MarkTextTree(*db_);
  std::vector<std::uint8_t> bitmap = std::move(db_->file.usageBitmap);
  db_->file.usageBitmap.clear();
  for (std::int64_t byte = 65584; byte < length; ++byte) EXPECT_EQ(GetBit(bitmap, byte), 1) << byte;
}

TEST_F(TextStore, two_handles_count_one_node_under_the_lock) {
  SetStorageTimings(QuickTimings());
  LayDownDatabase(path_, {64, 63});
  db_ = OpenHandle(path_, 64);
  auto other = OpenHandle(path_, 63);
  TextRef keep;
  WriteText(*db_, u"geteilt", &keep, false);  // count 1, held throughout
  auto work = [](Database* db) {
    for (int i = 0; i < 40; ++i) {
      TextRef ref;
      WriteText(*db, u"geteilt", &ref, false);
      FreeText(*db, ref.reference, ref.storedLength);
    }
  };
  std::thread a(work, db_.get()), b(work, other.get());
  a.join();
  b.join();
  Bytes file = ReadWholeFile(path_);  // past both handles' page caches
  EXPECT_EQ(ReadTextNodeBytes(file.data() - keep.reference).referenceCount, 1);
}

}  // namespace

namespace {

TEST_F(TextStore, interning_a_text_too_long_for_a_node_stores_it_directly) {
  TextRef ref;
  std::u16string text(40, u'q');
  EXPECT_GT(InternText(*db_, text, ref), 0);
  EXPECT_EQ(ref.storedLength, 40);
  EXPECT_EQ(ReadText(*db_, ref.reference, ref.storedLength), text);
}

}  // namespace

namespace {

TEST_F(TextStore, a_text_written_in_a_lock_section_reads_back_there_and_one_past_the_end_is_refused) {
  LockDatabase(*db_);
  TextRef before;
  WriteText(*db_, u"erster", &before, true);
  EXPECT_EQ(ReadText(*db_, before.reference, before.storedLength), u"erster");
  // The next text extends the file once more: the length known since the
  // first one must grow with it.
  TextRef after;
  WriteText(*db_, u"zweiter Text", &after, true);
  EXPECT_EQ(ReadText(*db_, after.reference, after.storedLength), u"zweiter Text");
  // A reference one byte longer than the file is refused, not read as zeros.
  EXPECT_EQ(ReadText(*db_, after.reference, after.storedLength + 1), u"");
  UnlockDatabase(*db_);
}

TEST_F(TextStore, a_text_another_handle_appended_reads_in_the_next_lock_section) {
  SetStorageTimings(QuickTimings());
  LayDownDatabase(path_, {64, 63});
  db_ = OpenHandle(path_, 64);
  auto other = OpenHandle(path_, 63);
  TextRef first;
  LockDatabase(*db_);
  WriteText(*db_, u"von hier", &first, true);
  EXPECT_EQ(ReadText(*db_, first.reference, first.storedLength), u"von hier");
  UnlockDatabase(*db_);

  TextRef theirs;
  WriteText(*other, u"von dort, dahinter", &theirs, true);
  ASSERT_GT(theirs.reference, first.reference);

  LockDatabase(*db_);
  EXPECT_EQ(ReadText(*db_, theirs.reference, theirs.storedLength), u"von dort, dahinter");
  UnlockDatabase(*db_);
  // And without the lock, where the length is asked of the file each time.
  EXPECT_EQ(ReadText(*db_, theirs.reference, theirs.storedLength), u"von dort, dahinter");
}

}  // namespace

namespace {

// The in-order texts of the subtree at `node`.
void InOrder(Database& db, std::int32_t node, std::vector<std::u16string>& texts, int depth = 0) {
  if (node == 0 || depth > 64) return;
  std::uint8_t bytes[TextNodeSize];
  ReadAt(db, node, bytes, TextNodeSize);
  const TextNode n = ReadTextNodeBytes(bytes);
  InOrder(db, n.left, texts, depth + 1);
  texts.push_back(ReadText(db, -node, n.storedLength));
  InOrder(db, n.right, texts, depth + 1);
}

TEST_F(TextStore, plain_and_accented_texts_keep_the_tree_in_utf16_order) {
  // ASCII texts beside texts with letters above U+007F and beyond the BMP,
  // prefixes of each other among them.
  const std::vector<std::u16string> texts = {u"Meier", u"Mé", u"M", u"Mz", u"M\u00e9ier", u"~",
                                             u"Zeta", u"z", u"\U0001F600", u"\uFF21", u"Me",
                                             u"M\u007f", u"abc", u"ab", u"\u00e4b"};
  std::vector<std::int32_t> first;
  for (const std::u16string& t : texts) {
    TextRef ref;
    WriteText(*db_, t, &ref, false);
    ASSERT_LT(ref.reference, 0) << "shared";
    first.push_back(ref.reference);
  }
  for (std::size_t i = 0; i < texts.size(); ++i) {
    TextRef again;
    WriteText(*db_, texts[i], &again, false);
    EXPECT_EQ(again.reference, first[i]) << "the second search finds the node of text " << i;
    EXPECT_EQ(Node(-again.reference).referenceCount, 2);
  }
  std::vector<std::u16string> walked;
  InOrder(*db_, Root(), walked);
  std::vector<std::u16string> expected = texts;
  expected.push_back(u"MODIFIED");
  std::sort(expected.begin(), expected.end());  // by UTF-16 code unit
  EXPECT_EQ(walked, expected);
}

}  // namespace

namespace {

TEST_F(TextStore, a_root_written_into_the_header_counts_at_once_inside_the_lock) {
  LockDatabase(*db_);
  TextRef a, again;
  WriteText(*db_, u"alt", &a, false);  // makes the root
  WriteText(*db_, u"alt", &again, false);
  EXPECT_EQ(again.reference, a.reference) << "the second search starts at the root just made";
  EXPECT_EQ(Node(-a.reference).referenceCount, 2);
  const std::int32_t oldRoot = Root();
  ASSERT_GT(oldRoot, 0);
  // A header written back whole without a root (as a repair might do it).
  Bytes header = At(0, kFileHeaderSize);
  WriteI32(header.data() + 39, 0);
  WriteAt(*db_, 0, header.data(), kFileHeaderSize);
  TextRef b;
  WriteText(*db_, u"neu", &b, false);
  UnlockDatabase(*db_);
  EXPECT_GT(Root(), oldRoot) << "a new root was made, the old one not used";
  EXPECT_EQ(Node(-b.reference).referenceCount, 1);
  EXPECT_EQ(Node(Root()).right, -b.reference) << "the text hangs under the new root";
}

TEST(StoredText, the_stored_part_ends_at_the_first_zero_unit_wherever_it_stands) {
  // The search for the end looks at several units at a time.
  for (std::size_t length : {0u, 1u, 7u, 8u, 9u, 21u}) {
    std::u16string text;
    for (std::size_t i = 0; i < length; ++i) text.push_back(static_cast<char16_t>(u'\x100' + i));
    EXPECT_EQ(StoredPart(text).size(), length) << "no zero in " << length << " units";
    for (std::size_t at = 0; at < length; ++at) {
      std::u16string cut = text;
      cut[at] = u'\0';
      if (at + 1 < length) cut[length - 1] = u'\0';
      EXPECT_EQ(StoredPart(cut).size(), at) << "zero at " << at << " of " << length;
    }
  }
}

}  // namespace
