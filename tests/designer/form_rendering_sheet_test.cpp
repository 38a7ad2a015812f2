// The form's rendering, the property sheet, the column-width editor and the
// name lists, on a designer state with the real windows under the offscreen
// platform.

#include "designer_fixture.h"

#include "designer/column_widths.h"
#include "designer/element_types.h"
#include "designer/form_rendering.h"
#include "designer/name_lists.h"
#include "designer/property_sheet.h"
#include "grid/grid.h"
#include "grid/grid_events.h"
#include "grid/grid_record.h"
#include "platform/gui/drawing.h"
#include "platform/gui/events.h"
#include "platform/gui/fonts.h"
#include "platform/gui/pictures.h"
#include "engine/upward_calls.h"
#include "query/statements/open_query.h"
#include "query/statements/query_registration.h"
#include "values/property_string.h"

#include <set>
#include <vector>

using namespace designer_test;
namespace h = platform::harness;

namespace {

std::vector<std::int32_t> PixelsOf(std::int32_t picture);

class SheetTest : public DesignerTest {
 protected:
  void SetUp() override {
    DesignerTest::SetUp();
    // The query engine for these tests only: other tests of this program
    // rely on the engine without it.
    savedQueryCalls = RegisteredQueryCalls();
    savedFormulaCalls = RegisteredFormulaCalls();
    RegisterQueryEngine();
    path = TestDatabasePath(::testing::UnitTest::GetInstance()->current_test_info()->name());
    db = CreateDatabase(path, 0, 0);
    ASSERT_NE(db, nullptr);
    CreateFormTables(db.get());
    state.database = db.get();
    state.gridSize = 10;
    state.formWindow = platform::OpenWindow(platform::AnyId, 0, 0, 800, 600, u"FORM", platform::WindowCloseBox);
    platform::CreateSurface(DrawingSurface, state.formWindow, 0, 0, 800, 600);
    state.elementListWindow = platform::OpenWindow(platform::AnyId, 1000, 100, 200, 400, u"Alle Elemente", platform::WindowTitleBar);
    platform::CreateReportList(ElementList, state.elementListWindow, 0, 0, 200, 400, u"Name", 100);
    state.propertyWindow = platform::OpenWindow(platform::AnyId, 900, 300, 500, 400, u"ATTRIBUTE", platform::WindowTitleBar);
    ReadElementTypeTable(0, state.elementTypes, state.formAttributes, state.formPropertyList);
    ReadPropertyDescriptionTable(state.keyToLabel, state.labelToKey, state.keyToKind, state.keyToChoices);
    RemoveFormEntry(state.elementTypes);
  }
  void TearDown() override {
    FreeGrid(PropertyGrid);
    state.database = nullptr;
    if (db) CloseDatabase(std::move(db), 1);
    RegisterQueryCalls(savedQueryCalls);
    RegisterFormulaCalls(savedFormulaCalls);
    DesignerTest::TearDown();
  }
  // An element of the type at (x, y), its size from its defaults.
  FormElement& Add(std::int32_t typeId, std::int32_t x, std::int32_t y) {
    for (const FormElement& t : state.elementTypes)
      if (t.typeId == typeId) {
        FormElement e = t;
        e.x = x;
        e.y = y;
        e.attributes = SetProperty(SetProperty(e.attributes, u"X", FormatIntegerText(x)), u"Y", FormatIntegerText(y));
        state.elements.push_back(e);
      }
    return state.elements.back();
  }
  // An element at (10, y) with the properties written as "name|value|..."
  // set on it; an empty value removes the type's default.
  void AddWith(std::int32_t typeId, std::int32_t y, std::u16string_view properties) {
    FormElement& e = Add(typeId, 10, y);
    std::vector<std::u16string> parts;
    for (std::size_t bar = properties.find(u'|'); bar != std::u16string_view::npos; bar = properties.find(u'|')) {
      parts.emplace_back(properties.substr(0, bar));
      properties = properties.substr(bar + 1);
    }
    parts.emplace_back(properties);
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2)
      e.attributes = SetProperty(e.attributes, parts[i], parts[i + 1]);
  }
  // The preview of such an element drawn as the only one on the form.
  std::vector<std::int32_t> PreviewAlone(std::int32_t typeId, std::u16string_view properties) {
    state.elements.clear();
    AddWith(typeId, 10, properties);
    RedrawForm(state);
    EXPECT_TRUE(platform::IsPicture(state.elements[0].preview));
    return PixelsOf(state.elements[0].preview);
  }
  // Each element's preview on the form equals its preview drawn alone.
  void ExpectPreviewsAsAlone(const std::vector<std::vector<std::int32_t>>& alone) {
    for (std::size_t i = 0; i < alone.size(); ++i) {
      SCOPED_TRACE(i);
      ASSERT_TRUE(platform::IsPicture(state.elements[i].preview));
      EXPECT_TRUE(PixelsOf(state.elements[i].preview) == alone[i]) << "not the element's own look";
    }
  }
  void Select(std::size_t place) {
    state.selected = &state.elements[place];
    FormElement& e = *state.selected;
    state.handles.clear();
    const std::int32_t p[8][2] = {{e.x, e.y}, {e.x + e.width / 2, e.y}, {e.x + e.width, e.y},
                                  {e.x, e.y + e.height}, {e.x + e.width / 2, e.y + e.height},
                                  {e.x + e.width, e.y + e.height}, {e.x, e.y + e.height / 2},
                                  {e.x + e.width, e.y + e.height / 2}};
    for (const auto& q : p) state.handles.push_back({q[0], q[1], 8, 8});
  }
  // Types the text into row r's value cell as the grid's editor stores it.
  void Edit(std::int32_t row, std::u16string_view text) {
    GridData* g = FindGrid(PropertyGrid);
    ASSERT_NE(g, nullptr);
    g->changedRow = row;
    g->changedCol = 2;
    SetCellText(PropertyGrid, row, 2, text);
    ApplyPropertyEdit(state, 0);
  }
  std::int32_t RowOf(std::u16string_view label) {
    for (std::int32_t r = 1; r < 300; ++r)
      if (GetCellText(PropertyGrid, r, 1) == label) return r;
    return 0;
  }
  QueryCalls savedQueryCalls;
  FormulaCalls savedFormulaCalls;
  std::u16string path;
  std::unique_ptr<Database> db;
  DesignerState state;
};

TEST_F(SheetTest, the_form_surface_takes_the_forms_size_and_background) {
  state.formAttributes = u"w|460|h|140|bg|$A0A0A0";
  RedrawForm(state);
  EXPECT_EQ(platform::ControlWidth(DrawingSurface), 460);
  EXPECT_EQ(platform::ControlHeight(DrawingSurface), 140);
  for (auto [x, y] : {std::pair{0, 0}, {459, 139}, {200, 70}})
    EXPECT_EQ(h::ReadSurfacePixel(DrawingSurface, x, y), platform::RGB(160, 160, 160)) << x << "," << y;
  state.formAttributes = SetProperty(state.formAttributes, u"BG", u"$0000FF");
  RedrawForm(state);
  EXPECT_EQ(h::ReadSurfacePixel(DrawingSurface, 10, 10), platform::RGB(255, 0, 0));
}

TEST_F(SheetTest, the_handles_of_a_selected_element_are_white_boxes_with_grey_centres) {
  state.formAttributes = u"w|460|h|140|bg|$A0A0A0";
  FormElement& e = Add(3, 10, 10);
  e.width = 80;
  e.height = 30;
  e.attributes = SetProperty(SetProperty(e.attributes, u"W", u"80"), u"H", u"30");
  Select(0);
  RedrawForm(state);
  const std::pair<int, int> points[] = {{10, 10}, {50, 10}, {90, 10}, {10, 40}, {50, 40}, {90, 40}, {10, 25}, {90, 25}};
  for (auto [x, y] : points) {
    SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
    EXPECT_EQ(h::ReadSurfacePixel(DrawingSurface, x - 4, y - 4), platform::RGB(255, 255, 255));
    EXPECT_EQ(h::ReadSurfacePixel(DrawingSurface, x + 3, y + 3), platform::RGB(255, 255, 255));
    EXPECT_EQ(h::ReadSurfacePixel(DrawingSurface, x, y), platform::RGB(128, 128, 128));
    EXPECT_EQ(h::ReadSurfacePixel(DrawingSurface, x - 3, y - 3), platform::RGB(128, 128, 128));
  }
}

TEST_F(SheetTest, a_move_keeps_the_preview_and_a_width_of_0_becomes_1) {
  Add(13, 10, 10);
  FormElement& z = Add(13, 100, 10);
  z.attributes = SetProperty(z.attributes, u"W", u"0");
  RedrawForm(state);
  const std::int32_t first = state.elements[0].preview;
  ASSERT_NE(first, 0);
  EXPECT_EQ(GetProperty(state.elements[1].attributes, u"W"), u"1");
  EXPECT_EQ(platform::PictureWidth(state.elements[1].preview), 1);
  state.elements[0].attributes = SetProperty(state.elements[0].attributes, u"X", u"40");
  RedrawForm(state);
  EXPECT_EQ(state.elements[0].preview, first);
}

TEST_F(SheetTest, a_selected_label_shows_its_rows_and_edits_go_back_into_its_properties) {
  Add(13, 10, 10);
  Add(3, 30, 30);
  Select(0);
  FillPropertyGrid(state);
  const std::vector<std::u16string> labels = {u"X", u"Y", u"Breite", u"Höhe", u"Schriftfarbe",
      u"Hintergrundfarbe", u"Schriftart", u"Name", u"Beschriftung", u"Ausrichtung", u"Rahmenart",
      u"MARKE", u"Reihenfolge"};
  for (std::size_t i = 0; i < labels.size(); ++i)
    EXPECT_EQ(GetCellText(PropertyGrid, static_cast<std::int32_t>(i) + 1, 1), labels[i]) << i;
  EXPECT_EQ(GetCellText(PropertyGrid, 14, 1), u"");
  EXPECT_EQ(GetCellText(PropertyGrid, 13, 2), u"0");
  EXPECT_EQ(GetCellText(PropertyGrid, 10, 2), u"Links");
  EXPECT_EQ(GetCellText(PropertyGrid, 7, 3), u">");

  Edit(10, u"rechts");
  EXPECT_NE(state.elements[0].attributes.find(u"align|2"), std::u16string::npos) << ToUtf8(state.elements[0].attributes);
  EXPECT_EQ(GetCellText(PropertyGrid, 10, 2), u"Rechts");

  Edit(1, u"70");
  EXPECT_EQ(state.selected->x, 70);
  EXPECT_EQ(state.handles[0].x, 70);
  EXPECT_EQ(state.selected->preview, 0);
}

TEST_F(SheetTest, column_widths_show_decoded_and_typed_widths_are_coded) {
  EXPECT_EQ(DecodeColumnWidths(u"YB!!B-!!"), u"80;-1;");
  EXPECT_EQ(EncodeColumnWidths(u"100;50;"), u"mB!!s!!!");
  FormElement& t = Add(3, 10, 10);
  t.attributes = SetProperty(t.attributes, u"WIDTHS", u"YB!!B-!!");
  Select(0);
  FillPropertyGrid(state);
  const std::int32_t row = RowOf(u"Spaltenbreiten");
  ASSERT_GT(row, 0);
  EXPECT_EQ(GetCellText(PropertyGrid, row, 2), u"80;-1;");
  Edit(row, u"100;50;");
  EXPECT_EQ(GetProperty(state.elements[0].attributes, u"WIDTHS"), u"mB!!s!!!");
}

TEST_F(SheetTest, zorder_999_changes_nothing_and_0_moves_the_element_to_the_bottom) {
  Add(13, 0, 0);
  Add(3, 0, 0);
  Add(4, 0, 0);
  Select(2);
  FillPropertyGrid(state);
  const std::int32_t row = RowOf(u"Reihenfolge");
  EXPECT_EQ(GetCellText(PropertyGrid, row, 2), u"2");
  Edit(row, u"999");
  EXPECT_EQ(state.elements[2].typeId, 4);
  EXPECT_EQ(state.selected, &state.elements[2]);
  Edit(RowOf(u"Reihenfolge"), u"0");
  EXPECT_EQ(state.elements[0].typeId, 4);
  EXPECT_EQ(state.elements[1].typeId, 13);
  EXPECT_EQ(state.selected, &state.elements[0]);
  EXPECT_EQ(GetCellText(PropertyGrid, RowOf(u"Reihenfolge"), 2), u"0");
}

TEST_F(SheetTest, a_refill_inside_the_grids_editor_waits_until_the_editor_has_returned) {
  Add(13, 0, 0);
  Select(0);
  FillPropertyGrid(state);
  GridData* before = FindGrid(PropertyGrid);
  ASSERT_NE(before, nullptr);
  {
    EditGuard editing(*before);
    state.selected = nullptr;  // a handler selects the form meanwhile
    FillPropertyGrid(state);
    EXPECT_EQ(FindGrid(PropertyGrid), before);
    EXPECT_EQ(RunDeferredPropertyRefill(state), 0);
  }
  EXPECT_EQ(RunDeferredPropertyRefill(state), 1);
  EXPECT_EQ(GetCellText(PropertyGrid, 1, 1), u"Breite");
}

TEST_F(SheetTest, naming_a_form_without_caption_also_sets_caption_and_window_title) {
  state.formAttributes = SetProperty(state.formAttributes, u"CAPTION", u"");
  FillPropertyGrid(state);
  Edit(RowOf(u"Name"), u"Kunden");
  EXPECT_EQ(GetProperty(state.formAttributes, u"CAPTION"), u"Kunden");
  EXPECT_EQ(platform::GetWindowTitle(state.formWindow), u"Kunden");
}

void MakeThreeColumnTable(Database& db) {
  ASSERT_EQ(CreateTable(db, u"Kunden", 0, u"", u"", OwnSourceKind, u"ID,5,NAME,10,ORT,10"), 0);
  Recordset* rs = OpenQuery(db, u"Kunden", u"", 0, 0);
  ASSERT_NE(rs, nullptr);
  AddRow(*rs, {{u"ID", u"1"}, {u"NAME", u"Meier"}, {u"ORT", u"Bonn"}});
  AddRow(*rs, {{u"ID", u"2"}, {u"NAME", u"Huber"}, {u"ORT", u"Wien"}});
  CloseRecordset(rs);
}

TEST_F(SheetTest, the_width_editor_covers_the_element_and_stores_into_the_element_it_began_for) {
  MakeThreeColumnTable(*db);
  FormElement& t = Add(3, 20, 30);
  t.width = 200;
  t.height = 100;
  t.attributes = SetProperty(SetProperty(SetProperty(t.attributes, u"W", u"200"), u"H", u"100"), u"RS", u"Kunden");
  Add(13, 300, 300);
  Select(0);
  FillPropertyGrid(state);
  const std::int32_t row = RowOf(u"Spaltenbreiten");
  std::int32_t popupW = 0, popupH = 0, rows = -5, cols = 0, barWidth = 0, barHeight = 0, hBarWidth = 0;
  h::AddScriptStep([&] {
    const std::int32_t popup = h::FindWindowByTitle(u"");
    popupW = platform::WindowWidth(popup);
    popupH = platform::WindowHeight(popup);
    if (GridData* g = FindGrid(h::FindControlByText(popup, h::ControlType::Surface, u""))) {
      rows = g->rowCount;
      cols = g->colCount;
      barWidth = platform::ControlWidth(g->vScrollBar);
      barHeight = platform::ControlHeight(g->vScrollBar);
      hBarWidth = platform::ControlWidth(g->hScrollBar);
    }
    state.selected = &state.elements[1];  // the click elsewhere selects the label first
    h::InjectActivateWindow(state.formWindow);
  });
  GridData* g = FindGrid(PropertyGrid);
  g->buttonRow = row;
  g->buttonCol = 3;
  ApplyPropertyEdit(state, 1);
  EXPECT_EQ(popupW, 202);
  EXPECT_EQ(popupH, 102);
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(cols, 3);
  // The grid's own scroll bars reach the columns and rows that do not fit.
  EXPECT_EQ(barWidth, 16);
  EXPECT_EQ(barHeight, 100 - 16);
  EXPECT_EQ(hBarWidth, 200 - 16);
  EXPECT_EQ(GetProperty(state.elements[0].attributes, u"WIDTHS").size(), 12u);
  EXPECT_EQ(GetProperty(state.elements[1].attributes, u"WIDTHS"), u"");
}

// The editor of row `label`'s value cell: its cell type and items.
struct ValueCell {
  std::int32_t cellType = -1;
  std::vector<std::u16string> items;
};
ValueCell ValueCellOf(std::int32_t row) {
  ValueCell cell;
  GridData* g = FindGrid(PropertyGrid);
  if (g == nullptr || row <= 0) return cell;
  SelectCellStyle(*g, row, 2);
  cell.cellType = CurrentStyle(*g).cellType;
  cell.items = CurrentStyle(*g).items;
  return cell;
}

// Each list-backed property shown first for an element (or form) that has a
// list, then for one of another kind that has none: the second must get a
// plain text cell, never the first one's list nor an empty drop-down.
TEST_F(SheetTest, list_properties_get_a_drop_down_only_where_there_is_something_to_choose) {
  MakeThreeColumnTable(*db);
  struct Case {
    const char* what;
    std::int32_t firstType;
    const char16_t* firstProperty;  // key|value set on the first element
    std::int32_t secondType;
    const char16_t* label;
    std::vector<std::u16string> firstItems;  // the first element's list
  };
  const Case cases[] = {
      {"14 BFIELD", 3, u"RS|Kunden", 2, u"Gebundenes Feld", {u"ID", u"NAME", u"ORT"}},
      {"14 BFIELDRS", 6, u"RS|Kunden", 14, u"Welche Feld soll angezeigt werden", {u"ID", u"NAME", u"ORT"}},
      {"13 RFIELD", 4, u"", 7, u"Recordfield", {}},
      {"12 MACRO", 11, u"", 10, u"Macro", {}},
      {"10 SUBNAME", 3, u"", 2, u"FormularName", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    state.elements.clear();
    state.selected = nullptr;
    FormElement& first = Add(c.firstType, 0, 0);
    const std::u16string property = c.firstProperty;
    if (!property.empty()) {
      const std::size_t bar = property.find(u'|');
      first.attributes = SetProperty(first.attributes, property.substr(0, bar), property.substr(bar + 1));
    }
    Add(c.secondType, 100, 100);
    Select(0);
    FillPropertyGrid(state);
    if (!c.firstItems.empty()) {
      const ValueCell shown = ValueCellOf(RowOf(c.label));
      EXPECT_EQ(shown.cellType, CellComboList);
      EXPECT_EQ(shown.items, c.firstItems);
    }
    Select(1);
    FillPropertyGrid(state);
    const std::int32_t row = RowOf(c.label);
    ASSERT_GT(row, 0);
    const ValueCell second = ValueCellOf(row);
    EXPECT_EQ(second.cellType, CellText);
    EXPECT_TRUE(second.items.empty());
  }

  // With something to choose, each kind offers its list: stored forms, a
  // macro with a named step, the form's record source, the tables.
  Recordset* forms = OpenQuery(*db, SysFormsName, u"", 0, 0);
  ASSERT_NE(forms, nullptr);
  AddRow(*forms, {{u"TYP", u"0"}, {u"NAME", u"Kunden"}});
  AddRow(*forms, {{u"TYP", u"1"}, {u"NAME", u"Aufraeumen"}});
  AddRow(*forms, {{u"TYP", u"0"}, {u"NAME", u"Artikel"}});
  FieldValue id;
  MoveRecord(*forms, 2, true);
  const std::u16string idText = FormatValue(id, GetFieldValueByName(*forms, u"ID", id), u"");
  CloseRecordset(forms);
  Recordset* steps = OpenQuery(*db, SysMacroElementsName, u"", 0, 0);
  ASSERT_NE(steps, nullptr);
  AddRow(*steps, {{u"BELONG", idText}, {u"SUBNAME", u"a"}});
  CloseRecordset(steps);
  state.formAttributes = SetProperty(state.formAttributes, u"RS", u"Kunden");
  auto items = [](std::u16string_view list) {
    std::vector<std::u16string> out;
    std::u16string item;
    for (char16_t ch : list) {
      if (ch != u';') item += ch;
      else out.push_back(std::exchange(item, u""));
    }
    return out;
  };
  struct Offered {
    std::int32_t type;
    const char16_t* label;
    std::vector<std::u16string> items;
  };
  std::vector<Offered> offered = {
      {2, u"FormularName", {u"Kunden", u"Artikel"}},
      {4, u"Recordfield", {u"ID", u"NAME", u"ORT"}},
      {3, u"Datensatzquelle", {u"Kunden"}},
  };
  // The macro list needs joins in the query engine.
  if (!ListMacroEntries(*db).empty()) offered.push_back({11, u"Macro", items(ListMacroEntries(*db))});
  for (const Offered& o : offered) {
    SCOPED_TRACE(ToUtf8(o.label));
    state.elements.clear();
    Add(o.type, 0, 0);
    Select(0);
    FillPropertyGrid(state);
    const ValueCell cell = ValueCellOf(RowOf(o.label));
    EXPECT_EQ(cell.cellType, CellComboList);
    EXPECT_EQ(cell.items, o.items);
  }
}

// The sheet's grid gets its scroll bars placed along its right and bottom
// edges, so rows past the window's height can be reached.
TEST_F(SheetTest, the_sheet_has_scroll_bars_along_its_edges) {
  Add(13, 10, 10);
  Select(0);
  FillPropertyGrid(state);
  const std::int32_t vertical = GetGridAttribute(PropertyGrid, 18, 0);
  const std::int32_t horizontal = GetGridAttribute(PropertyGrid, 19, 0);
  ASSERT_GT(vertical, 0);
  ASSERT_GT(horizontal, 0);
  const std::int32_t w = platform::WindowWidth(state.propertyWindow);
  const std::int32_t hgt = platform::WindowHeight(state.propertyWindow);
  EXPECT_EQ(platform::ControlX(vertical), w - 16);
  EXPECT_EQ(platform::ControlWidth(vertical), 16);
  EXPECT_EQ(platform::ControlHeight(vertical), hgt - 16);
  EXPECT_EQ(platform::ControlY(horizontal), hgt - 16);
  EXPECT_EQ(platform::ControlWidth(horizontal), w - 16);
  EXPECT_EQ(platform::ControlHeight(horizontal), 16);
  EXPECT_FALSE(platform::IsControlHidden(vertical));
  EXPECT_EQ(platform::ControlWidth(PropertyGrid), w - 16);
}

// The font button: an OK without a change keeps the stored text exactly
// (its lower-case hex digits too); a changed font is written anew.
TEST_F(SheetTest, the_font_dialog_leaves_the_font_as_it_was_when_nothing_was_changed) {
  FormElement& e = Add(14, 10, 10);
  e.attributes = SetProperty(e.attributes, u"FONT", u"$0a$0000Arial");
  Select(0);
  FillPropertyGrid(state);
  const std::int32_t row = RowOf(GetProperty(state.keyToLabel, u"FONT"));
  ASSERT_GT(row, 0);
  struct Case {
    platform::FontChoice answer;
    const char16_t* stored;
  };
  const Case cases[] = {{{u"Arial", 10, 0}, u"$0a$0000Arial"}, {{u"Arial", 12, 1}, u"$0C$0001Arial"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.stored));
    h::ScriptDialogs({h::AnswerFont(c.answer)});
    GridData* g = FindGrid(PropertyGrid);
    ASSERT_NE(g, nullptr);
    g->buttonRow = row;
    g->buttonCol = 3;
    ApplyPropertyEdit(state, 1);
    EXPECT_EQ(GetProperty(state.elements[0].attributes, u"FONT"), c.stored);
  }
}

// "Bild Laden" on an image button with a picture: a file that is no picture
// keeps the picture and its preview as a cancel does, and says so; a picture
// file takes its place.
TEST_F(SheetTest, a_file_that_is_no_picture_keeps_the_buttons_picture_and_says_so) {
  const std::string folder = std::string(VARNIO_TEST_BINARY_DIR) + "/";
  const std::string broken = folder + "kaputt.png";
  {
    std::FILE* f = std::fopen(broken.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("Das ist kein Bild, nur ein Text.\n", f);
    std::fclose(f);
  }
  const std::string good = folder + "gut.png";
  {
    const std::int32_t red = platform::CreatePicture(platform::AnyId, 12, 8, 0x0000FF);
    const std::vector<std::uint8_t> png = platform::EncodePicturePng(red);
    platform::FreePicture(red);
    std::FILE* f = std::fopen(good.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(png.data(), 1, png.size(), f);
    std::fclose(f);
  }
  const std::int32_t picture = platform::CreatePicture(platform::AnyId, 40, 30, 0x00FF00);
  ASSERT_NE(picture, 0);
  FormElement& e = Add(ElementTypeId(ElementType::ImageButton), 10, 10);
  e.attributes = SetProperty(e.attributes, u"IMG", FormatIntegerText(picture));
  Select(0);
  RedrawForm(state);
  FillPropertyGrid(state);
  ASSERT_TRUE(platform::IsPicture(state.elements[0].preview));
  const std::vector<std::int32_t> drawn = PixelsOf(state.elements[0].preview);
  const std::int32_t row = RowOf(GetProperty(state.keyToLabel, u"IMG"));
  ASSERT_GT(row, 0);
  auto pressButton = [&] {
    GridData* g = FindGrid(PropertyGrid);
    ASSERT_NE(g, nullptr);
    g->buttonRow = row;
    g->buttonCol = 3;
    ApplyPropertyEdit(state, 1);
    RedrawForm(state);
  };
  const std::u16string kept = FormatIntegerText(picture);

  h::ScriptDialogs({h::AnswerOpenFile(FromUtf8(broken), u"Bild Laden"),
                    h::AnswerMessage(platform::MessageAnswer::Ok, u"Fehler")});
  pressButton();
  std::vector<h::ShownDialog> shown = h::TakeShownDialogs();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1].kind, h::DialogKind::Message);
  EXPECT_EQ(shown[1].text, u"Die Datei enthält kein lesbares Bild.");
  EXPECT_EQ(GetProperty(state.elements[0].attributes, u"IMG"), kept);
  EXPECT_EQ(GetCellText(PropertyGrid, row, 2), kept);
  EXPECT_TRUE(platform::IsPicture(picture));
  ASSERT_TRUE(platform::IsPicture(state.elements[0].preview));
  EXPECT_TRUE(PixelsOf(state.elements[0].preview) == drawn) << "the drawn picture changed";

  // A cancel keeps it without a word.
  h::ScriptDialogs({h::AnswerOpenFile(u"", u"Bild Laden")});
  pressButton();
  EXPECT_EQ(h::TakeShownDialogs().size(), 1u);
  EXPECT_EQ(GetProperty(state.elements[0].attributes, u"IMG"), kept);

  // A picture file replaces it.
  h::ScriptDialogs({h::AnswerOpenFile(FromUtf8(good), u"Bild Laden")});
  pressButton();
  EXPECT_EQ(h::TakeShownDialogs().size(), 1u);
  const auto loaded = static_cast<std::int32_t>(ParseIntegerText(GetProperty(state.elements[0].attributes, u"IMG")));
  EXPECT_NE(loaded, picture);
  EXPECT_TRUE(platform::IsPicture(loaded));
  EXPECT_EQ(platform::PictureWidth(loaded), 12);
  std::remove(broken.c_str());
  std::remove(good.c_str());
}

TEST(ColumnWidthRows, an_unknown_record_count_gives_the_counted_rows_never_minus_1) {
  EXPECT_EQ(ColumnWidthRows(-1, 0), 0);
  EXPECT_EQ(ColumnWidthRows(-1, 7), 7);
  EXPECT_EQ(ColumnWidthRows(3, 0), 3);
}

TEST_F(SheetTest, form_names_and_query_fields_are_semicolon_lists) {
  MakeThreeColumnTable(*db);
  Recordset* forms = OpenQuery(*db, SysFormsName, u"", 0, 0);
  ASSERT_NE(forms, nullptr);
  AddRow(*forms, {{u"ID", u""}, {u"TYP", u"0"}, {u"NAME", u"Kunden"}});
  AddRow(*forms, {{u"TYP", u"1"}, {u"NAME", u"makro"}});
  AddRow(*forms, {{u"TYP", u"0"}, {u"NAME", u"Artikel"}});
  CloseRecordset(forms);
  EXPECT_EQ(ListFormNames(*db), u"Kunden;Artikel;");
  EXPECT_EQ(ListQueryFields(*db, u"Kunden"), u"ID;NAME;ORT;");
  EXPECT_EQ(ListQueryFields(*db, u"NichtDa"), u"");
}

// The designer's start leaves the form and macro lists to the sheet: its
// first fill reads them even when the database reports no change.
TEST_F(SheetTest, the_first_fill_reads_the_form_list_though_nothing_changed) {
  Recordset* forms = OpenQuery(*db, SysFormsName, u"", 0, 0);
  ASSERT_NE(forms, nullptr);
  AddRow(*forms, {{u"TYP", u"0"}, {u"NAME", u"Kunden"}});
  AddRow(*forms, {{u"TYP", u"0"}, {u"NAME", u"Artikel"}});
  CloseRecordset(forms);
  HasDatabaseChanged(*db);
  ASSERT_EQ(HasDatabaseChanged(*db), 0);
  Add(2, 0, 0);
  Select(0);
  FillPropertyGrid(state);
  const ValueCell cell = ValueCellOf(RowOf(u"FormularName"));
  EXPECT_EQ(cell.cellType, CellComboList);
  EXPECT_EQ(cell.items, (std::vector<std::u16string>{u"Kunden", u"Artikel"}));
  EXPECT_EQ(state.formList, u"Kunden;Artikel;");
}

TEST_F(SheetTest, macros_list_their_name_then_each_named_step) {
  Recordset* forms = OpenQuery(*db, SysFormsName, u"", 0, 0);
  ASSERT_NE(forms, nullptr);
  AddRow(*forms, {{u"TYP", u"1"}, {u"NAME", u"name"}});
  CloseRecordset(forms);
  FieldValue id;
  Recordset* read = OpenQuery(*db, SysFormsName, u"", 0, 0);
  MoveFirst(read);
  const std::u16string idText = FormatValue(id, GetFieldValueByName(*read, u"ID", id), u"");
  CloseRecordset(read);
  Recordset* steps = OpenQuery(*db, SysMacroElementsName, u"", 0, 0);
  ASSERT_NE(steps, nullptr);
  AddRow(*steps, {{u"BELONG", idText}, {u"SUBNAME", u"a"}});
  AddRow(*steps, {{u"BELONG", idText}, {u"SUBNAME", u"b"}});
  AddRow(*steps, {{u"BELONG", idText}});
  CloseRecordset(steps);
  Recordset* probe = OpenQuery(*db, u"", u"Select * from (Select id,name from Sysforms where Typ=1).id join (Select * from SysMacroElements).belong", 1, 0);
  ASSERT_NE(probe, nullptr) << "the macro query fails with error " << db->lastError << " " << ToUtf8(db->lastErrorText);
  CloseRecordset(probe);
  EXPECT_EQ(ListMacroEntries(*db), u"name;name.a;name.b;");
}

// Steps whose BELONG names a form row, not a macro, belong to no macro.
TEST_F(SheetTest, without_a_macro_row_no_entry_is_listed_whatever_the_steps_name) {
  EXPECT_EQ(ListMacroEntries(*db), u"");
  Recordset* forms = OpenQuery(*db, SysFormsName, u"", 0, 0);
  ASSERT_NE(forms, nullptr);
  AddRow(*forms, {{u"TYP", u"0"}, {u"NAME", u"Kunden"}});
  AddRow(*forms, {{u"NAME", u"ohne Typ"}});
  CloseRecordset(forms);
  Recordset* steps = OpenQuery(*db, SysMacroElementsName, u"", 0, 0);
  ASSERT_NE(steps, nullptr);
  AddRow(*steps, {{u"BELONG", u"1"}, {u"SUBNAME", u"a"}});
  AddRow(*steps, {{u"BELONG", u"2"}, {u"SUBNAME", u"b"}});
  CloseRecordset(steps);
  EXPECT_EQ(ListMacroEntries(*db), u"");
  EXPECT_EQ(ListFormNames(*db), u"Kunden;");
}

TEST_F(SheetTest, a_join_with_id_on_both_sides_lists_the_names_the_executor_made_unique) {
  MakeThreeColumnTable(*db);
  ASSERT_EQ(CreateTable(*db, u"Orte", 0, u"", u"", OwnSourceKind, u"ID,5,PLZ,10"), 0);
  const std::u16string sql = u"select * from Kunden.ID join Orte.ID";
  Recordset* probe = OpenQuery(*db, u"", sql, 0, 1);
  ASSERT_NE(probe, nullptr) << "the join fails with error " << db->lastError << " " << ToUtf8(db->lastErrorText);
  CloseRecordset(probe);
  // The executor has already made the two IDs unique by their tables (its
  // columns all carry the query's empty name as their table), so the list
  // offers the names a form can read the columns by.
  EXPECT_EQ(ListQueryFields(*db, sql), u"Kunden_ID;NAME;ORT;Orte_ID;PLZ;");
}

}  // namespace

namespace {

// Whether every pixel of the columns [x0, x1) of the picture equals `color`.
bool ColumnsAre(std::int32_t picture, std::int32_t x0, std::int32_t x1, std::int32_t color) {
  if (!platform::StartDrawing(platform::PictureOutput(picture))) return false;
  bool all = true;
  for (std::int32_t x = x0; x < x1 && all; ++x)
    for (std::int32_t y = 0; y < platform::OutputHeight() && all; ++y) all = platform::Point(x, y) == color;
  platform::StopDrawing();
  return all;
}

std::int32_t PixelOf(std::int32_t picture, std::int32_t x, std::int32_t y) {
  if (!platform::StartDrawing(platform::PictureOutput(picture))) return -1;
  const std::int32_t c = platform::Point(x, y);
  platform::StopDrawing();
  return c;
}

TEST_F(SheetTest, a_centred_check_box_leaves_its_left_part_empty_and_draws_in_the_middle) {
  const std::int32_t left = platform::CreateCheckBox(platform::AnyId, state.formWindow, 0, 0, 200, 30, u"Ja");
  const std::int32_t centred = platform::CreateCheckBox(platform::AnyId, state.formWindow, 0, 40, 200, 30, u"Ja", platform::AlignCenter);
  const std::int32_t a = platform::GrabControl(platform::AnyId, left);
  const std::int32_t b = platform::GrabControl(platform::AnyId, centred);
  const std::int32_t background = PixelOf(b, 0, 0);
  EXPECT_FALSE(ColumnsAre(a, 0, 60, PixelOf(a, 0, 0)));
  EXPECT_TRUE(ColumnsAre(b, 0, 60, background));
  EXPECT_FALSE(ColumnsAre(b, 60, 140, background));
  EXPECT_EQ(platform::GetControlText(centred), u"Ja");
  platform::SetControlState(centred, 1);
  EXPECT_EQ(platform::GetControlState(centred), 1);
}

// Where the dark pixels (a caption's ink) of the picture lie, and in how
// many bands of rows separated by rows without ink.
struct Ink {
  std::int32_t left = 1 << 30, right = -1, bands = 0;
};
Ink InkOf(std::int32_t picture, std::int32_t fromX) {
  Ink ink;
  if (!platform::StartDrawing(platform::PictureOutput(picture))) return ink;
  bool inBand = false;
  for (std::int32_t y = 0; y < platform::OutputHeight(); ++y) {
    bool any = false;
    for (std::int32_t x = fromX; x < platform::OutputWidth(); ++x) {
      const std::int32_t c = platform::Point(x, y);
      if (platform::Red(c) + platform::Green(c) + platform::Blue(c) < 3 * 90) {
        any = true;
        ink.left = std::min(ink.left, x);
        ink.right = std::max(ink.right, x);
      }
    }
    if (any && !inBand) ++ink.bands;
    inBand = any;
  }
  platform::StopDrawing();
  return ink;
}

// Captions of buttons and check boxes of a fixed size fit inside it: the
// save dialog's third button, the previews of a toggle button and a check
// box with their default captions.
TEST_F(SheetTest, captions_of_fixed_size_buttons_and_check_boxes_fit_inside_them) {
  struct Case {
    const char* what;
    int kind;  // 0 button, 1 toggle button, 2 check box
    std::int32_t w, h, points;
    const char16_t* text;
    std::int32_t fromX;  // a check box's box stands left of its caption
    std::int32_t bands;  // lines of text at least
  };
  const Case cases[] = {
      {"save dialog", 0, 110, 40, 14, u"Schliessen ohne Speichern", 0, 2},
      {"toggle preview", 1, 60, 40, 12, u"togglebutton", 0, 1},
      {"check box preview", 2, 60, 40, 12, u"checkbox", 22, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::int32_t font = platform::LoadFont(platform::AnyId, u"Arial", c.points);
    const std::int32_t control =
        c.kind == 0 ? platform::CreateButton(platform::AnyId, state.formWindow, 0, 0, c.w, c.h, c.text)
        : c.kind == 1 ? platform::CreateToggleButton(platform::AnyId, state.formWindow, 0, 0, c.w, c.h, c.text)
                      : platform::CreateCheckBox(platform::AnyId, state.formWindow, 0, 0, c.w, c.h, c.text);
    platform::SetControlFont(control, font);
    const std::int32_t picture = platform::GrabControl(platform::AnyId, control);
    const Ink ink = InkOf(picture, c.fromX);
    EXPECT_GE(ink.bands, c.bands);
    EXPECT_GE(ink.left, c.fromX + 2);
    EXPECT_LE(ink.right, c.w - 4);
    EXPECT_LT(ink.left, ink.right);
    platform::FreeControl(control);
    platform::FreeFont(font);
  }
}

TEST_F(SheetTest, a_sunken_edit_field_has_a_border_of_its_own_and_a_borderless_one_none) {
  const std::int32_t plain = platform::CreateEdit(platform::AnyId, state.formWindow, 0, 0, 100, 30, u"");
  const std::int32_t sunken = platform::CreateEdit(platform::AnyId, state.formWindow, 0, 40, 100, 30, u"", platform::BorderSunken);
  const std::int32_t none = platform::CreateEdit(platform::AnyId, state.formWindow, 0, 80, 100, 30, u"", platform::Borderless);
  for (std::int32_t c : {plain, sunken, none}) platform::SetControlColor(c, platform::BackColor, platform::RGB(0, 255, 0));
  const std::int32_t p = platform::GrabControl(platform::AnyId, plain);
  const std::int32_t s = platform::GrabControl(platform::AnyId, sunken);
  const std::int32_t n = platform::GrabControl(platform::AnyId, none);
  // The panel's dark upper left edge, the field's colour inside it.
  const std::int32_t edge = PixelOf(s, 0, 0);
  EXPECT_LT(platform::Red(edge) + platform::Green(edge) + platform::Blue(edge), 3 * 160) << std::hex << edge;
  EXPECT_EQ(PixelOf(s, 50, 15), platform::RGB(0, 255, 0));
  EXPECT_NE(PixelOf(s, 1, 15), PixelOf(p, 1, 15));
  EXPECT_EQ(PixelOf(n, 0, 0), platform::RGB(0, 255, 0));
  platform::SetControlText(sunken, u"[Feld]");
  EXPECT_EQ(platform::GetControlText(sunken), u"[Feld]");
}

// Every pixel of a picture, row by row.
std::vector<std::int32_t> PixelsOf(std::int32_t picture) {
  std::vector<std::int32_t> pixels;
  if (!platform::StartDrawing(platform::PictureOutput(picture))) return pixels;
  for (std::int32_t y = 0; y < platform::OutputHeight(); ++y)
    for (std::int32_t x = 0; x < platform::OutputWidth(); ++x) pixels.push_back(platform::Point(x, y));
  platform::StopDrawing();
  return pixels;
}

// Elements that differ only in their place, and in their name where their
// preview does not show it, are rendered once in a redraw and each gets a
// picture of its own with that rendering; any other difference, or a name
// the preview shows, is rendered on its own.
TEST_F(SheetTest, elements_that_look_alike_share_one_rendering_and_keep_pictures_of_their_own) {
  state.formAttributes = u"w|640|h|420|bg|$A0A0A0";
  struct Case {
    std::int32_t type;
    std::int32_t x, y;
    std::u16string_view name, key, value;
    std::int32_t looksLike;  // the earlier element it looks like; -1: none
  };
  const Case cases[] = {{4, 10, 10, u"a", u"RFIELD", u"Feld", -1},
                        {4, 10, 40, u"b", u"RFIELD", u"Feld", 0},
                        {4, 10, 70, u"c", u"RFIELD", u"Ort", -1},
                        {13, 200, 10, u"l1", u"CAPTION", u"Text", -1},
                        {13, 200, 40, u"l2", u"CAPTION", u"Text", 3},
                        {13, 200, 70, u"l3", u"CAPTION", u"Texte", -1},
                        {3, 300, 10, u"q1", u"RS", u"Kunden", -1},
                        {3, 300, 100, u"q2", u"RS", u"Kunden", -1}};
  for (const Case& c : cases) {
    FormElement& e = Add(c.type, c.x, c.y);
    e.attributes = SetProperty(SetProperty(e.attributes, u"NAME", c.name), c.key, c.value);
  }
  const std::uint64_t before = FormPreviewsMade();
  RedrawForm(state);
  EXPECT_EQ(FormPreviewsMade() - before, 6u) << "two of the eight look like an earlier one";
  std::set<std::int32_t> numbers;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(platform::IsPicture(state.elements[i].preview));
    numbers.insert(state.elements[i].preview);
    if (cases[i].looksLike >= 0)
      EXPECT_EQ(PixelsOf(state.elements[i].preview),
                PixelsOf(state.elements[static_cast<std::size_t>(cases[i].looksLike)].preview));
  }
  EXPECT_EQ(numbers.size(), std::size(cases)) << "every element has a picture of its own";
  EXPECT_NE(PixelsOf(state.elements[6].preview), PixelsOf(state.elements[7].preview))
      << "the placeholder shows the name";

  // Freeing one copy leaves the other; made on its own, the element's
  // preview is the picture it was given.
  const std::vector<std::int32_t> given = PixelsOf(state.elements[1].preview);
  platform::FreePicture(state.elements[1].preview);
  state.elements[1].preview = 0;
  EXPECT_TRUE(platform::IsPicture(state.elements[0].preview));
  RedrawForm(state);
  EXPECT_EQ(FormPreviewsMade() - before, 7u);
  EXPECT_EQ(PixelsOf(state.elements[1].preview), given);
}

// Labels, buttons, toggle buttons and check boxes are rendered from one
// control per kind kept for the redraw; each preview is still what a control
// made for that element alone gives, whatever the kept control showed
// before: every property that reaches the pixels changes from one element to
// the next of a kind (text, size, font, colours, state), and the pictures are
// compared with those of redraws of each element on its own.
TEST_F(SheetTest, previews_from_a_kept_control_equal_those_of_a_control_of_their_own) {
  state.formAttributes = u"w|640|h|420|bg|$A0A0A0";
  struct Case {
    std::int32_t type;
    const char16_t* properties;
  };
  // An empty value removes the type's default (its font, its colours).
  const Case cases[] = {
      {13, u"caption|Ein langer Text|w|140|h|40|font|$0c$0000Arial|fc|$0000ff|bg|$00ff00"},
      {13, u"caption|Kurz|w|90|h|22|font|$08$0001Arial|fc||bg|"},
      {13, u"caption|Kurz|w|90|h|22|font|$08$0001Arial|fc||bg|$ffffff"},
      {13, u"caption|Ohne Schrift|w|90|h|22|font||fc|$ff0000|bg|"},
      {13, u"caption|Ohne Schrift|w|90|h|22|font||fc||bg|"},
      {11, u"caption|Speichern|w|100|h|30|font|$0e$0000Arial"},
      {11, u"caption|OK|w|60|h|24|font|$0a$0000Arial"},
      {11, u"caption|Links|w|80|h|24|align|0|font|"},
      {11, u"caption|Mitte|w|80|h|24|align|1|font|"},
      {7, u"caption|Gedrückt|w|90|h|30|dvalue|1|font|$0a$0000Arial"},
      {7, u"caption|Frei|w|90|h|30|dvalue|0|font|$0c$0000Arial"},
      {10, u"caption|Angehakt|w|120|h|24|dvalue|1|font|$0a$0000Arial"},
      {10, u"caption|Leer|w|80|h|20|dvalue|0|font|$08$0000Arial"},
      {10, u"caption|Rechts|w|80|h|20|align|2|dvalue|1|font|"},
      {10, u"caption|Rechts auch|w|100|h|28|align|2|dvalue|0|font|"},
  };
  std::vector<std::vector<std::int32_t>> alone;
  for (const Case& c : cases) alone.push_back(PreviewAlone(c.type, c.properties));
  state.elements.clear();
  for (std::size_t i = 0; i < std::size(cases); ++i)
    AddWith(cases[i].type, 10 + 25 * static_cast<std::int32_t>(i % 15), cases[i].properties);
  const std::uint64_t made = FormPreviewControlsMade();
  RedrawForm(state);
  // A label with a font and one without, a centred button with a font, a
  // left-aligned and a centred one without, a toggle button, a check box with
  // a font and a right-aligned one without.
  EXPECT_EQ(FormPreviewControlsMade() - made, 8u);
  ExpectPreviewsAsAlone(alone);
  for (std::size_t i = 1; i < std::size(cases); ++i)
    if (cases[i].type == cases[i - 1].type) EXPECT_FALSE(alone[i] == alone[i - 1]) << i;
}

// Edit fields are rendered from a kept field too, but only while the text
// fits: a text wider than its field is rendered from a field of its own.
// Text, size, font, colours, border and the disabled state change from one
// field to the next, and fields whose text does not fit stand between ones
// whose text does.
TEST_F(SheetTest, edit_field_previews_from_a_kept_field_equal_those_of_a_field_of_their_own) {
  state.formAttributes = u"w|640|h|420|bg|$A0A0A0";
  const char16_t* const cases[] = {
      u"rfield|Name|w|200|h|30|font|$0c$0000Arial|fc|$0000ff|bg|$00ff00|outline|1|enabled|1",
      u"rfield|Ein sehr langer Feldname der nicht passt|w|60|h|22|font|$0c$0000Arial|outline|1",
      u"rfield|Ein noch viel laengerer Feldname der nicht passt|w|70|h|22|font|$0c$0000Arial|outline|1",
      u"rfield|Ort|w|120|h|22|font|$0c$0000Arial|outline|1|fc||bg|",
      u"rfield|Ort|w|120|h|22|font|$0a$0000Arial|outline|1|enabled|0",
      u"rfield|PLZ|w|90|h|24|font|$0a$0000Arial|outline|1|enabled|1",
      u"rfield|Kurz|w|100|h|22|font||outline|0|fc|$ff0000|bg|",
      u"rfield|Langer Text ohne Rand|w|50|h|22|font||outline|0",
      u"rfield|X|w|100|h|22|font||outline|0|fc||bg|$ffffff",
  };
  std::vector<std::vector<std::int32_t>> alone;
  for (const char16_t* c : cases) alone.push_back(PreviewAlone(4, c));
  state.elements.clear();
  for (std::size_t i = 0; i < std::size(cases); ++i) AddWith(4, 10 + 30 * static_cast<std::int32_t>(i), cases[i]);
  const std::uint64_t made = FormPreviewControlsMade();
  RedrawForm(state);
  // One sunken field with a font and one borderless field without.
  EXPECT_EQ(FormPreviewControlsMade() - made, 2u);
  ExpectPreviewsAsAlone(alone);
  for (std::size_t i = 1; i < std::size(cases); ++i) EXPECT_FALSE(alone[i] == alone[i - 1]) << i;
}

}  // namespace

namespace {

void SavePng(std::int32_t picture, const std::string& name) {
  const std::vector<std::uint8_t> png = platform::EncodePicturePng(picture);
  std::FILE* f = std::fopen((std::string(VARNIO_TEST_BINARY_DIR) + "/" + name).c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(png.data(), 1, png.size(), f);
  std::fclose(f);
}

// Writes designer_form.png and designer_sheet.png for a person to look at.
TEST_F(SheetTest, a_form_of_every_element_type_is_drawn_for_a_screenshot) {
  state.formAttributes = u"w|640|h|420|bg|$A0A0A0";
  const std::int32_t types[] = {13, 3, 2, 6, 4, 5, 11, 12, 7, 10, 9, 8, 14};
  std::int32_t x = 10, y = 10;
  for (std::int32_t id : types) {
    FormElement& e = Add(id, x, y);
    e.attributes = SetProperty(e.attributes, u"CAPTION", GetProperty(e.attributes, u"CAPTION"));
    if (id == 10) e.attributes = SetProperty(SetProperty(e.attributes, u"ALIGN", u"1"), u"W", u"140");
    if (id == 4) e.attributes = SetProperty(e.attributes, u"RFIELD", u"NAME");
    if (id == 3 || id == 2) e.attributes = SetProperty(SetProperty(e.attributes, u"W", u"140"), u"H", u"90");
    if (id == 2) e.attributes = SetProperty(e.attributes, u"RAND", u"3");
    e.width = static_cast<std::int32_t>(ParseIntegerText(GetProperty(e.attributes, u"W")));
    e.height = static_cast<std::int32_t>(ParseIntegerText(GetProperty(e.attributes, u"H")));
    x += 160;
    if (x > 500) {
      x = 10;
      y += 100;
    }
  }
  Select(0);
  RedrawForm(state);
  for (const FormElement& e : state.elements) EXPECT_NE(e.preview, 0) << ToUtf8(e.typeName);
  SavePng(platform::GrabWindowArea(platform::AnyId, state.formWindow, 0, 0, 640, 420), "designer_form.png");
  SavePng(platform::GrabWindowArea(platform::AnyId, state.propertyWindow, 0, 0, 500, 400), "designer_sheet.png");
}

}  // namespace
