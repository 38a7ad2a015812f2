// The storage engine's pictures under the real windowing layer: the scan's
// overview in the window "Übersicht" until it is closed, and the tree
// drawing on an open drawing, with their messages as message boxes.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "engine/table/free_area_overview.h"
#include "engine/table/free_area_scan.h"
#include "engine/store/text_store.h"
#include "engine/store/text_tree_drawing.h"
#include "platform/core/drawing_hooks.h"
#include "platform/gui/drawing.h"
#include "platform/gui/engine_drawing.h"
#include "platform/gui/gui_app.h"
#include "platform/gui/pictures.h"
#include "platform/gui/test_harness.h"
#include "platform/gui/windows.h"
#include "record_fixture.h"
#include "record_test_support.h"

namespace {

using namespace record_test;
namespace h = platform::harness;

// The tests store data first and only then start the windowing layer, so the storage calls of the
// set-up run before the engine's hooks lead to real windows. Each test checks its picture by
// reading single pixels at computed places. The scan blocks while its window is open, so a
// scripted step does the reading and closes the window from inside that wait. The tree drawing
// runs straight through, with the answer to its message box scripted beforehand. Both tests also
// keep a PNG of what was drawn, written by a helper whose failed assertion ends only the helper
// and not the test.
void SavePng(std::int32_t picture, const std::string& name) {
  const std::vector<uint8_t> png = platform::EncodePicturePng(picture);
  ASSERT_FALSE(png.empty());
  const std::string path = std::string(VARNIO_TEST_BINARY_DIR) + "/" + name;
  std::FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  std::fwrite(png.data(), 1, png.size(), out);
  std::fclose(out);
}

// The windowing layer under the harness, with the engine's hooks routed to it.
struct EngineWindowsTest : StorageTestBase {
  TempFolder folder;
  // The hooks are installed last because they send the engine's calls to a layer that must already
  // be running. A failure the harness reports becomes a test failure through onFailure. An ASSERT
  // in here returns from this method only, so the calling test goes on even when InitGui fails.
  void StartWindows() {
    ASSERT_TRUE(platform::InitGui());
    h::HarnessOptions options;
    options.onFailure = [](const std::string& m) { ADD_FAILURE() << m; };
    h::StartHarness(std::move(options));
    platform::InstallGuiUiHooks();
    platform::InstallGuiDrawingHooks();
  }
  // Takes things down in the reverse sense of StartWindows: the hooks go first, so that no engine
  // call can reach windows that are being shut down. GoogleTest also runs this after a failed
  // ASSERT in the test body.
  void TearDown() override {
    platform::ResetUiHooks();
    platform::ResetDrawingHooks();
    h::StopHarness();
    platform::ShutdownGui();
    StorageTestBase::TearDown();
  }
};

TEST_F(EngineWindowsTest, overview_window_shows_the_picture_until_it_is_closed) {
  platform::ResetUiHooks();
  std::unique_ptr<Database> db = CreateDatabase(folder.File("overview.dbs"), 0, 0);
  ASSERT_TRUE(db != nullptr);
  ASSERT_EQ(CreateTable(*db, u"T", DefaultTableKind, u"", u"", OwnSourceKind, u"N,5"), 0);
  ASSERT_EQ(ScanFreeAreas(*db, false), 1);
  const int32_t table = FindTable(*db, u"T");
  Recordset* rs = OpenTable(*db, u"T");
  ASSERT_TRUE(rs != nullptr);
  const int32_t rowSize = rs->rowSize;
  CloseRecordset(rs);
  const int32_t record = AppendByHand(*db, table, RecordBytes(rowSize));
  // This record is also entered in the free list below, so the file contradicts itself about its
  // bytes. That is the case expected in red.
  const int32_t listedInUse = AppendByHand(*db, table, RecordBytes(rowSize));
  // A block of 3,240 bytes (two rows) that nothing reaches and nothing lists.
  const int32_t lost = WriteLoose(*db, RecordBytes(2 * OverviewWidth));
  const int32_t listedFree = WriteLoose(*db, RecordBytes(2 * OverviewWidth));
  AddFreeArea(*db, listedFree, 2 * OverviewWidth);
  AddFreeArea(*db, listedInUse, rowSize);
  // Taken before the scan, as the expected height of the window is computed from it.
  const int64_t length = platform::FileLength(*db->file.descriptor);

  StartWindows();
  // One byte is one pixel, row after row. With a width of 1620, byte 5000 lies at x = 5000 % 1620
  // = 140 and y = 5000 / 1620 = 3.
  auto at = [](int64_t byte) { return std::pair<int32_t, int32_t>(byte % OverviewWidth, byte / OverviewWidth); };
  // The starting values match none of the expected results, so a script step that never ran shows
  // up in the checks after the scan.
  std::int32_t window = 0, x = -1, y = -1, width = 0, height = 0;
  std::int32_t header = -1, used = -1, green = -1, red = -1, white = -1;
  // Runs while ScanFreeAreas waits further down. It captures the locals by reference and only
  // collects values, because the window no longer exists when the scan returns. If the ASSERT on
  // the window fails, the step ends there and the close request is not sent.
  h::AddScriptStep([&] {
    window = h::FindWindowByTitle(u"Übersicht");
    ASSERT_NE(window, 0);
    x = platform::WindowX(window);
    y = platform::WindowY(window);
    width = platform::WindowWidth(window);
    height = platform::WindowHeight(window);
    auto pixel = [&](int64_t byte) {
      const auto [px, py] = at(byte);
      return h::ReadWindowPixel(window, px, py);
    };
    header = pixel(0);
    used = pixel(record);
    // One row further is the byte in the middle of the two-row block, well away from both of its
    // ends.
    green = pixel(lost + OverviewWidth);
    red = pixel(listedInUse);
    white = pixel(listedFree + OverviewWidth);
    const std::int32_t grab = platform::GrabWindowArea(platform::AnyId, window, 0, 0, width, height);
    ASSERT_NE(grab, 0);
    SavePng(grab, "overview_window.png");
    platform::FreePicture(grab);
    // Must come last in the step: it ends the wait, and window pixels cannot be read after that.
    h::InjectCloseRequest(window);
  });
  EXPECT_EQ(ScanFreeAreas(*db, true), 1);
  EXPECT_EQ(h::ScriptStepsLeft(), 0u) << "the scan waited for the window";
  EXPECT_NE(window, 0);
  EXPECT_FALSE(platform::IsWindow(window)) << "closing the window ended the wait";
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(width, OverviewWidth);
  EXPECT_EQ(height, OverviewRows(length));
  EXPECT_EQ(header, 0x000000);
  EXPECT_EQ(used, 0x000000);
  EXPECT_EQ(green, 0x00FF00);
  // The colours hold red in the lowest byte, so 0x0000FF is red and not blue.
  EXPECT_EQ(red, 0x0000FF);
  EXPECT_EQ(white, 0xFFFFFF);
  EXPECT_TRUE(h::TakeShownDialogs().empty());
  EXPECT_EQ(db->file.lockDepth, 0);
  CloseDatabase(std::move(db), 1);
}

TEST_F(EngineWindowsTest, tree_is_drawn_on_the_open_drawing_and_its_count_shown) {
  const std::u16string path = folder.File("tree.dbs");
  LayDownDatabase(path, {64});
  std::unique_ptr<Database> db = OpenHandle(path, 64);
  // Seven calls but six different texts, as F is interned twice.
  for (std::u16string_view text : {u"F", u"F", u"T", u"C", u"H", u"R", u"S"}) {
    TextRef ref;
    InternText(*db, text, ref);
  }
  // The root's position is read from the file only after the interning, so it belongs to the
  // finished tree.
  uint8_t rootBytes[4];
  ReadAt(*db, 39, rootBytes, 4);
  const int32_t root = ReadI32(rootBytes);

  StartWindows();
  const std::int32_t picture = platform::CreatePicture(platform::AnyId, 800, 120);
  ASSERT_NE(picture, 0);
  // The answer has to be waiting before DrawTextTree runs, since the drawing call itself shows the
  // message.
  h::ScriptDialogs({h::AnswerMessage(platform::MessageAnswer::Ok, u"Elemente Im Baum")});
  ASSERT_TRUE(platform::StartDrawing(platform::PictureOutput(picture)));
  EXPECT_EQ(DrawTextTree(*db, root, 400, 0, 800.0f, 1), 4);
  // The lines' ends, and a point of a line from the root to its right child.
  const std::int32_t lineTop = platform::Point(400, 10);
  // The ends fit steps that halve from 200: right to T at 400 + 200 = 600, left to H at 500, right
  // to R at 550, which is the deeper point below.
  const std::int32_t lineEnd = platform::Point(600, 15);
  const std::int32_t deepLineEnd = platform::Point(550, 55);
  const std::int32_t empty = platform::Point(790, 110);
  // Point reads from the open drawing, so the four points are fetched before this call, while
  // saving and freeing the picture wait until after it.
  platform::StopDrawing();
  SavePng(picture, "text_tree.png");
  platform::FreePicture(picture);
  EXPECT_EQ(lineTop, 0x000000);
  EXPECT_EQ(lineEnd, 0x000000);
  EXPECT_EQ(deepLineEnd, 0x000000);
  EXPECT_EQ(empty, 0xFFFFFF);
  const auto dialogs = h::TakeShownDialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].title, u"Elemente Im Baum");
  EXPECT_EQ(dialogs[0].text, u"7");
}

}  // namespace
