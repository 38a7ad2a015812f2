// Report lists whose columns fit them show no horizontal scroll bar; wider
// columns still get one.

#include "gui_fixture.h"

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTreeWidget>

#include "platform/gui/fonts.h"

using namespace platform;

namespace {

using ReportList = GuiTest;

QTreeWidget* TreeOf(std::int32_t window) {
  for (QWidget* w : QApplication::allWidgets())
    if (auto* tree = qobject_cast<QTreeWidget*>(w); tree != nullptr && tree->window()->property("varnioWindow").toInt() == window)
      return tree;
  return nullptr;
}

// The tree of report list `list` (the last one made under that number), null
// when there is none.
QTreeWidget* TreeOfList(std::int32_t list) {
  QTreeWidget* found = nullptr;
  for (QWidget* w : QApplication::allWidgets())
    if (auto* tree = qobject_cast<QTreeWidget*>(w); tree != nullptr && tree->property("varnioControl").toInt() == list)
      found = tree;
  return found;
}

TEST_F(ReportList, a_column_as_wide_as_the_list_shows_no_horizontal_scroll_bar) {
  // The form chooser's list: 480 wide, one column of 480.
  const std::int32_t chooser = OpenWindow(AnyId, 200, 200, 500, 700, u"Bitte Formular auswählen", WindowCloseBox);
  const std::int32_t list = CreateReportList(AnyId, chooser, 10, 50, 480, 550, u"Formular", 480, FullRowSelect);
  AddItem(list, -1, u"Kunden");
  AddItem(list, -1, u"Artikel");
  // A list whose columns are wider than the list itself.
  const std::int32_t wide = OpenWindow(AnyId, 0, 0, 300, 300, u"breit", WindowCloseBox);
  const std::int32_t other = CreateReportList(AnyId, wide, 0, 0, 200, 200, u"Name", 150);
  AddColumn(other, 1, u"Typ", 150);
  AddItem(other, -1, u"a\nb");
  Drain();
  QTreeWidget* fits = TreeOf(chooser);
  QTreeWidget* wider = TreeOf(wide);
  ASSERT_NE(fits, nullptr);
  ASSERT_NE(wider, nullptr);
  EXPECT_FALSE(fits->horizontalScrollBar()->isVisible());
  EXPECT_EQ(GetColumnWidth(list, 0), 480);
  EXPECT_TRUE(wider->horizontalScrollBar()->isVisible());
}

// The header is as tall as the toolkit's own header would make it, which
// measures its sections in bold: for the system's font, the designer's
// "Arial" (stood in for by an installed family) and a large size.
TEST_F(ReportList, the_header_is_as_tall_as_the_toolkits_bold_measure_makes_it) {
  struct Case {
    const char16_t* face;
    std::int32_t points;
  };
  const Case cases[] = {{nullptr, 0}, {u"Arial", 10}, {u"Arial", 24}, {u"Courier New", 12}};
  const std::int32_t window = OpenWindow(AnyId, 0, 0, 400, 300, u"Liste", WindowCloseBox);
  for (const Case& c : cases) {
    const std::int32_t list = CreateReportList(AnyId, window, 0, 0, 300, 200, u"Name", 100);
    AddColumn(list, 1, u"ElementTyp", 99);
    if (c.face != nullptr) SetControlFont(list, LoadFont(AnyId, c.face, c.points, 0));
    Drain();
    QTreeWidget* tree = TreeOfList(list);
    ASSERT_NE(tree, nullptr);
    // The toolkit's own measure: a plain header over a model that names no
    // section sizes, with the same titles and font.
    QStandardItemModel titles(0, tree->columnCount());
    for (int c = 0; c < tree->columnCount(); ++c)
      titles.setHeaderData(c, Qt::Horizontal, tree->headerItem()->text(c));
    QHeaderView plain(Qt::Horizontal);
    plain.setModel(&titles);
    plain.setFont(tree->header()->font());
    EXPECT_EQ(tree->header()->sizeHint().height(), plain.sizeHint().height())
        << (c.face != nullptr ? QString::fromUtf16(c.face).toStdString() : "system font");
    EXPECT_EQ(tree->header()->height(), plain.sizeHint().height());
    FreeControl(list);
  }
}

// Items appended in one step are those that one AddItem each would append,
// after the ones there, in order and split into columns, raise no event and
// reach the list's model as one insertion; other lists take them one by one.
TEST_F(ReportList, items_appended_in_one_step_are_one_insertion_of_the_same_rows) {
  const std::int32_t window = OpenWindow(AnyId, 1000, 100, 200, 400, u"Alle Elemente", WindowCloseBox);
  const std::int32_t list = CreateReportList(AnyId, window, 0, 0, 200, 400, u"Name", 100);
  AddColumn(list, 1, u"ElementTyp", 99);
  AddColumn(list, 2, u"MEM", 1);
  AddItem(list, -1, u"vorher\nLabel\n1");
  Drain();
  QTreeWidget* tree = TreeOfList(list);
  ASSERT_NE(tree, nullptr);
  int insertions = 0;
  QObject::connect(tree->model(), &QAbstractItemModel::rowsInserted, [&] { ++insertions; });
  AddItems(list, {u"name1\nText\n2", u"\nButton\n3", u"name3\nCheck\n4"});
  EXPECT_EQ(insertions, 1);
  ASSERT_EQ(CountItems(list), 4);
  const char16_t* expected[4][3] = {{u"vorher", u"Label", u"1"}, {u"name1", u"Text", u"2"},
                                    {u"", u"Button", u"3"}, {u"name3", u"Check", u"4"}};
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 3; ++col)
      EXPECT_EQ(GetItemText(list, row, col), expected[row][col]) << row << "," << col;
  EXPECT_TRUE(TypesOf(Drain(), list).empty()) << "the program's own change raises no event";
  AddItems(list, {});
  EXPECT_EQ(CountItems(list), 4);

  const std::int32_t plain = CreatePlainList(AnyId, window, 0, 0, 100, 100);
  AddItem(plain, -1, u"a");
  AddItems(plain, {u"b", u"c"});
  ASSERT_EQ(CountItems(plain), 3);
  EXPECT_EQ(GetItemText(plain, 2), u"c");
}

// Columns appended in one step give the list what one AddColumn each at the
// end gives (titles, widths, the items' texts, the header's height), with one
// insertion of columns into the list's model; an empty step changes nothing.
TEST_F(ReportList, columns_appended_in_one_step_are_one_insertion_of_the_same_columns) {
  const std::int32_t window = OpenWindow(AnyId, 1000, 100, 200, 400, u"Alle Elemente", WindowCloseBox);
  const std::int32_t each = CreateReportList(AnyId, window, 0, 0, 200, 400, u"Name", 100);
  AddItem(each, -1, u"lblName");
  AddColumn(each, 1, u"ElementTyp", 99);
  AddColumn(each, 2, u"MEM", 1);
  const std::int32_t once = CreateReportList(AnyId, window, 0, 0, 200, 400, u"Name", 100);
  AddItem(once, -1, u"lblName");
  QTreeWidget* tree = TreeOfList(once);
  ASSERT_NE(tree, nullptr);
  int insertions = 0;
  QObject::connect(tree->model(), &QAbstractItemModel::columnsInserted, [&] { ++insertions; });
  AddColumns(once, {{u"ElementTyp", 99}, {u"MEM", 1}});
  EXPECT_EQ(insertions, 1);
  AddColumns(once, {});
  Drain();
  QTreeWidget* reference = TreeOfList(each);
  ASSERT_NE(reference, nullptr);
  ASSERT_EQ(tree->columnCount(), 3);
  ASSERT_EQ(reference->columnCount(), 3);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(tree->headerItem()->text(c), reference->headerItem()->text(c)) << c;
    EXPECT_EQ(GetColumnWidth(once, c), GetColumnWidth(each, c)) << c;
    EXPECT_EQ(GetItemText(once, 0, c), GetItemText(each, 0, c)) << c;
  }
  EXPECT_EQ(tree->header()->height(), reference->header()->height());
  EXPECT_TRUE(TypesOf(Drain(), once).empty()) << "the program's own change raises no event";
}

}  // namespace
