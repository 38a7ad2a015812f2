// What the engine has a person told: the report is in `lastError` and its
// text when the notice hook is called, and without a hook nothing is shown
// and nothing claims to have been.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/database.h"
#include "engine/engine_errors.h"
#include "engine/le_bytes.h"
#include "engine/store/text_store.h"
#include "engine/table/catalog.h"
#include "engine/table/column_attributes.h"
#include "engine/table/database_open.h"
#include "engine/upward_calls.h"
#include "platform/core/ui_hooks.h"
#include "storage_fixture.h"

namespace {

using namespace storage_test;

// One notice as the hook received it, with a copy of the handle's error at that moment. Comparing
// that copy with the notice shows that the error was set before the user was told.
struct Heard {
  std::u16string title;
  std::u16string text;
  NoticeKind kind;
  std::int32_t lastError;  // the handle's, when the notice came
  std::u16string lastErrorText;
};
// The handle whose error Record copies. It is a plain global because the hook is called without
// any context argument; while it is null, Record notes error 0 and an empty text.
const Database* watched = nullptr;
std::vector<Heard> heard;

// Stands in for the user: notes the notice and answers Seen to a message and Yes to anything else.
// The views are copied into strings because they need not outlive the call.
NoticeAnswer Record(std::u16string_view title, std::u16string_view text, NoticeKind kind) {
  heard.push_back({std::u16string(title), std::u16string(text), kind, watched ? watched->lastError : 0,
                   watched ? watched->lastErrorText : u""});
  return kind == NoticeKind::Message ? NoticeAnswer::Seen : NoticeAnswer::Yes;
}

// Puts the test program's own hook back however the test ends.
struct HookScope {
  // Initialised before the constructor body runs, so it holds the earlier hook and not the new
  // one. Scopes may nest, since they are destroyed in reverse order and each puts back what it
  // found.
  NoticeCalls saved = RegisteredNoticeCalls();
  explicit HookScope(const NoticeCalls& calls) { RegisterNoticeCalls(calls); }
  ~HookScope() { RegisterNoticeCalls(saved); }
  HookScope(const HookScope&) = delete;
  HookScope& operator=(const HookScope&) = delete;
};

// A shared text whose node names a place inside the header.
TextRef DamagedText(Database& db) {
  TextRef ref;
  WriteText(db, u"abc", &ref, false);
  std::uint8_t pos[4];
  WriteI32(pos, 100);
  // A reference is the negated file position of the node, hence the minus sign. The 4 bytes at
  // offset 4 of the node are replaced, so the node itself stays readable but leads to position
  // 100.
  WriteAt(db, -ref.reference + 4, pos, 4);
  return ref;
}

// A table whose comment block holds a stored length of 0.
void DamagedComment(Database& db) {
  // A failed ASSERT leaves this helper only; the calling test goes on.
  ASSERT_EQ(CreateTable(db, u"T", 255, u"", u"", u"KOLM", u"c1,5"), 0);
  SetColumnComment(db, u"T", u"c1", u"x");
  TableInfo info;
  ASSERT_NE(ReadTableInfo(db, u"T", info, false), 0);
  ASSERT_LT(info.header.commentBlock, 0);
  std::uint8_t bad[2] = {0, 0};
  // The block's position is stored negated too, and its first two bytes are the stored length.
  WriteAt(db, -info.header.commentBlock, bad, 2);
}

class NoticesTest : public HandMadeDatabaseTest {
 protected:
  void SetUp() override {
    path_ = folder_.File("notices.dbs");
    db_ = CreateDatabase(path_, 0, 0);
    ASSERT_NE(db_, nullptr);
    platform::ResetUiHooks();
    watched = db_.get();
    // The list is global and outlives a test, so it is emptied for each one.
    heard.clear();
  }
  void TearDown() override {
    // Cleared before the base class tears down, so a notice that comes then is not looked up
    // through this pointer.
    watched = nullptr;
    HandMadeDatabaseTest::TearDown();
  }
};

TEST_F(NoticesTest, the_error_is_reported_before_the_user_is_told_with_the_same_words) {
  HookScope hook(NoticeCalls{&Record});
  struct Case {
    const char* what;
    std::function<void(Database&)> act;
    std::u16string title;
    std::u16string text;
  } const cases[] = {
      {"a shared text that is not stored",
       [](Database& db) {
         const TextRef ref = DamagedText(db);
         EXPECT_EQ(ReadText(db, ref.reference, ref.storedLength), u"");
       },
       u"FEHLER be readstring", u"Text nicht gefunden"},
      {"a comment block that cannot be unpacked",
       [](Database& db) {
         DamagedComment(db);
         EXPECT_EQ(GetColumnComment(db, u"T", u"c1"), u"");
       },
       u"Fehler", u"fehler beim entpacken von comment"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    heard.clear();
    // Without this, an error left by the case before could pass for the report of this one.
    ClearLastError(*db_);
    c.act(*db_);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].title, c.title);
    EXPECT_EQ(heard[0].text, c.text);
    EXPECT_EQ(heard[0].kind, NoticeKind::Message);
    // The value noted inside the hook, which proves the order; the check of db_ below proves that
    // the error is still there afterwards.
    EXPECT_EQ(heard[0].lastError, ErrorNumber(ErrDamagedData));
    EXPECT_EQ(heard[0].lastErrorText, c.text);
    EXPECT_EQ(db_->lastError, ErrorNumber(ErrDamagedData)) << "the report stays on the handle";
    EXPECT_TRUE(platform::TakeShownMessages().empty()) << "the engine shows nothing itself";
  }
}

TEST_F(NoticesTest, without_a_hook_nothing_is_shown_no_question_is_agreed_to_and_the_error_stays) {
  HookScope hook(NoticeCalls{});
  EXPECT_EQ(NotifyUser(u"Achtung", u"Funktion nur als SingleUser möglich"), NoticeAnswer::NotShown);
  EXPECT_EQ(NotifyUser(u"Frage", u"Ja?", NoticeKind::Question), NoticeAnswer::NotShown);
  // NotShown counts as a No, so nothing that needs consent starts when nobody could be asked.
  EXPECT_FALSE(AskUser(u"Datenbank häufig abgestürzt", u"Soll die Datenbank jetzt gleich untersucht werden"));
  const TextRef ref = DamagedText(*db_);
  // Cleared after the damage is done, so that the error checked below can come from ReadText
  // alone.
  ClearLastError(*db_);
  EXPECT_EQ(ReadText(*db_, ref.reference, ref.storedLength), u"");
  EXPECT_EQ(db_->lastError, ErrorNumber(ErrDamagedData));
  EXPECT_EQ(db_->lastErrorText, u"Text nicht gefunden");
  EXPECT_TRUE(platform::TakeShownMessages().empty()) << "nothing is logged in the hook's place";
}

TEST_F(NoticesTest, a_question_is_agreed_to_only_by_yes) {
  HookScope hook(NoticeCalls{&Record});
  EXPECT_TRUE(AskUser(u"Achtung", u"Ja?"));
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].kind, NoticeKind::Question);
  // Registered on top of the first hook. It answers Seen even to a question, which AskUser must
  // not take for a Yes.
  HookScope seen(NoticeCalls{[](std::u16string_view, std::u16string_view, NoticeKind) { return NoticeAnswer::Seen; }});
  EXPECT_FALSE(AskUser(u"Achtung", u"Ja?")) << "a box that only showed the text gave no Yes";
}

}  // namespace
