// The controls: creation in a window or container, the common operations,
// items and columns of lists, scroll bars, date pickers and picture views.
//
// What must stay true:
// 1. Only the user's actions raise control events: every change the program
//    makes runs under `ProgrammaticChange`, so the Qt signals it causes are
//    dropped.
// 2. A control's Qt widget is owned by its record; freeing a container frees
//    the controls created in it first.
// 3. A scroll bar's positions run from its minimum to maximum - page + 1.

#include "platform/gui/controls.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QIcon>
#include <QPixmap>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QScrollBar>
#include <QTreeWidget>
#include <QVariant>

#include <algorithm>

#include "platform/gui/events.h"
#include "platform/gui/gui_registry.h"

namespace platform {
namespace detail {
// Declared here by hand, so the signature must stay in step with the definition; CreateSurface
// below uses it.
std::unique_ptr<QWidget> MakeSurfaceWidget(std::int32_t id, QWidget* parent, std::int32_t flags);
}  // namespace detail

namespace {

using detail::ControlKind;
using detail::ControlRecord;
using detail::FindControl;
using detail::FromQString;
using detail::Gui;
using detail::ProgrammaticChange;
using detail::ToQString;

// Finds the parent widget and number for a new control; null when the
// parent does not exist.
QWidget* ParentWidget(const Parent& parent) {
  detail::WindowRecord* w = detail::FindWindow(parent.window);
  if (w == nullptr) return nullptr;
  // Container 0 stands for the window itself, whose controls sit on its inner area.
  if (parent.container == 0) return w->inner;
  ControlRecord* c = FindControl(parent.container);
  // A container serves as parent just for controls of its own window. A number that belongs to
  // another kind of control or to another window is refused like a missing one.
  if (c == nullptr || c->kind != ControlKind::Container || c->window != parent.window)
    return nullptr;
  return c->widget.get();
}

// Settles the number of a new control. AnyId takes the next one not in use, skipping numbers the
// program chose itself: with 5 next and 5 and 6 taken, the result is 7 and the counter goes on to
// 8. Zero or a negative number gives 0, which the Create functions hand back as failure.
std::int32_t ChooseId(std::int32_t id) {
  if (id == AnyId) {
    while (FindControl(Gui().nextControlId) != nullptr) ++Gui().nextControlId;
    return Gui().nextControlId++;
  }
  if (id <= 0) return 0;
  // A number given twice replaces the earlier control, along with its contents if that was a
  // container. The Create functions look up the parent first, so a call with a bad parent leaves
  // the existing control alone.
  if (FindControl(id) != nullptr) FreeControl(id);
  return id;
}

// Registers the widget made for a control and places it.
std::int32_t Register(std::int32_t id, const Parent& parent, ControlKind kind,
                      std::unique_ptr<QWidget> widget, QWidget* inner, std::int32_t x,
                      std::int32_t y, std::int32_t w, std::int32_t h) {
  auto record = std::make_unique<ControlRecord>();
  record->id = id;
  record->window = parent.window;
  record->container = parent.container;
  record->kind = kind;
  // `inner` is the widget that does the work, `widget` the outermost one that is placed and owned.
  // They differ where a control is wrapped in a frame. The pointer must be taken here, before the
  // move below empties `widget`.
  record->inner = inner != nullptr ? inner : widget.get();
  widget->setProperty("varnioControl", id);
  widget->setGeometry(x, y, std::max(w, 0), std::max(h, 0));
  // Qt does not show a child added to a parent that is already visible, so the control has to be
  // shown explicitly.
  widget->show();
  record->widget = std::move(widget);
  Gui().controls[id] = std::move(record);
  // SetControlFont finds the control by its number, so this must follow the entry into the map.
  if (GetDefaultControlFont() != 0) SetControlFont(id, GetDefaultControlFont());
  return id;
}

// The cast is unchecked: the caller must have made sure of the control's kind. It goes through
// `inner`, so it reaches the line edit of a framed field or the box of a centred check box as
// well.
template <typename T>
T* As(ControlRecord& c) {
  return static_cast<T*>(c.inner);
}

// Raises a control event for a signal unless the program caused it.
void Raise(std::int32_t id, std::int32_t type) {
  if (ControlRecord* c = FindControl(id)) detail::RaiseControlEvent(*c, type);
}

// When several alignment flags are set, centre wins over right and right over left; with none of
// them set the caller's default holds.
Qt::Alignment TextAlignment(std::int32_t flags, Qt::Alignment otherwise) {
  if (flags & AlignCenter) return Qt::AlignHCenter;
  if (flags & AlignRight) return Qt::AlignRight;
  if (flags & AlignLeft) return Qt::AlignLeft;
  return otherwise;
}

// Flat is tried before raised and raised before sunken. Callers that support fewer borders mask
// the flags first, so for them the others have no effect.
void ApplyBorder(QFrame* frame, std::int32_t flags) {
  if (flags & BorderFlat) {
    frame->setFrameStyle(QFrame::Box | QFrame::Plain);
    frame->setLineWidth(1);
  } else if (flags & BorderRaised) {
    frame->setFrameStyle(QFrame::Panel | QFrame::Raised);
  } else if (flags & BorderSunken) {
    frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  } else {
    frame->setFrameStyle(QFrame::NoFrame);
  }
}

// The caption of a control of fixed size, made to fit as a native control
// fits it: narrow margins, the words wrapped onto more lines where the
// height allows, and only then a smaller font.
struct FittedCaption {
  QFont font;
  QStringList lines;
};

// Fills each line with as many words as fit. If "Save all" fits but "Save all files" does not, the
// lines are "Save all" and "files". Runs of spaces shrink to one, and a word wider than the room
// gets a line of its own, which the caller must test for. There is at least one line, even for an
// empty text.
QStringList WrapWords(const QString& text, const QFontMetrics& m, int width) {
  QStringList lines;
  QString line;
  for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    const QString longer = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
    if (!line.isEmpty() && m.horizontalAdvance(longer) > width) {
      lines << line;
      line = word;
    } else {
      line = longer;
    }
  }
  if (!line.isEmpty() || lines.isEmpty()) lines << line;
  return lines;
}

// Goes down from the font's own size one pixel at a time, and at each size tries a single line
// before wrapped ones, so the largest size that works is taken. A font that already measures less
// than 6 pixels skips the loop and is used as it is.
FittedCaption FitCaption(const QFont& font, const QString& text, QSize room) {
  FittedCaption fit{font, {text}};
  if (text.isEmpty() || room.width() <= 0 || room.height() <= 0) return fit;
  QFont f = font;
  const int start = QFontInfo(font).pixelSize();
  for (int pixels = start; pixels >= 6; --pixels) {
    f.setPixelSize(pixels);
    const QFontMetrics m(f);
    if (m.horizontalAdvance(text) <= room.width() && m.height() <= room.height())
      return {f, {text}};
    const QStringList lines = WrapWords(text, m, room.width());
    bool wide = false;
    // WrapWords does not break words, so one long word can still be too wide; then this size fails
    // however few lines there are.
    for (const QString& line : lines) wide = wide || m.horizontalAdvance(line) > room.width();
    // Leading counts between lines but not after the last: three lines with spacing 15 and height
    // 14 need 2 * 15 + 14 = 44 pixels.
    if (!wide && m.lineSpacing() * (lines.size() - 1) + m.height() <= room.height()) return {f, lines};
  }
  // Nothing fitted: the smallest size tried is used with the text on one line, and DrawCaption
  // cuts off what sticks out.
  fit.font = f;
  return fit;
}

// Centres the block of lines vertically, with the same height sum FitCaption used, so lines judged
// to fit do fit. If the block is taller than the room, y starts above it and the clip keeps the
// drawing inside. The font and pen are set before the save, so they stay set on the painter
// afterwards.
void DrawCaption(QPainter& p, const QRect& room, const FittedCaption& fit, Qt::Alignment align,
                 const QColor& color) {
  p.setFont(fit.font);
  p.setPen(color);
  const QFontMetrics m(fit.font);
  const int height = m.lineSpacing() * (static_cast<int>(fit.lines.size()) - 1) + m.height();
  int y = room.y() + (room.height() - height) / 2;
  p.save();
  p.setClipRect(room);
  for (const QString& line : fit.lines) {
    p.drawText(QRect(room.x(), y, room.width(), m.height()), static_cast<int>(align | Qt::AlignVCenter), line);
    y += m.lineSpacing();
  }
  p.restore();
}

// Push and toggle buttons: the style's bevel, the caption fitted inside.
class FitButton : public QPushButton {
 public:
  FitButton(const QString& text, QWidget* parent, Qt::Alignment align)
      : QPushButton(text, parent), align_(align) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QStylePainter p(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QString caption = option.text;
    // The style would draw the caption in its own way, so text and icon are taken out of the
    // option and it draws the empty bevel. The text has to be copied first, as it is needed again
    // below.
    option.text.clear();
    option.icon = QIcon();
    p.drawControl(QStyle::CE_PushButton, option);
    const int m = CaptionMargin;
    const QRect room = rect().adjusted(m, m, -m, -m);
    DrawCaption(p, room, FitCaption(font(), caption, room.size()), align_,
                palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                QPalette::ButtonText));
  }

 private:
  static constexpr int CaptionMargin = 3;
  Qt::Alignment align_;
};

// Check boxes: the style's box, the caption fitted into the rest.
class FitCheckBox : public QCheckBox {
 public:
  using QCheckBox::QCheckBox;
  // A layout asks for this when the box is centred in a frame. The width is the indicator, the gap
  // and the text on one line, plus 2 pixels: 13 + 6 + 50 + 2 = 71. It matters because the painting
  // below fits the caption into whatever room it gets, and a smaller hint would wrap or shrink it.
  QSize sizeHint() const override {
    QStyleOptionButton option;
    initStyleOption(&option);
    const int box = style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, this) +
                    style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, this);
    const QFontMetrics m(font());
    return {box + m.horizontalAdvance(text()) + 2, std::max(m.height(), box)};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QStylePainter p(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // The copy gets the indicator's small rectangle, while `option` keeps the whole widget's, from
    // which the room for the caption is worked out next.
    QStyleOptionButton box = option;
    box.rect = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
    p.drawPrimitive(QStyle::PE_IndicatorCheckBox, box);
    const QRect room = style()->subElementRect(QStyle::SE_CheckBoxContents, &option, this);
    // The caption hugs the box: with the layout turned right to left the box stands at the right,
    // so the text ends there too.
    const Qt::Alignment align = layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft;
    DrawCaption(p, room, FitCaption(font(), text(), room.size()), align,
                palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                QPalette::WindowText));
  }
};

// A report list's header item. The header is as tall as its tallest
// section, which the toolkit measures in the bold variant of the header's
// font (for sections drawn highlighted) unless the section names its size.
// No section of a report list is drawn so, and a bold face of a family has
// the regular face's height, so the item names each section's size as the
// toolkit would measure it in the font the section is drawn in. That spares
// the program a font engine of its own for the bold face, its font matching
// and its glyphs.
class ReportHeaderItem : public QTreeWidgetItem {
 public:
  QVariant data(int column, int role) const override {
    // The other roles, such as title, font and icon, keep their normal values; the size hint alone
    // is computed.
    if (role != Qt::SizeHintRole) return QTreeWidgetItem::data(column, role);
    QTreeWidget* tree = treeWidget();
    // An item that is not in a tree has no header to measure against, so it gives no hint.
    if (tree == nullptr) return {};
    QHeaderView* header = tree->header();
    QStyleOptionHeader option;
    option.initFrom(header);
    option.state = QStyle::State_Horizontal;
    if (header->isEnabled()) option.state |= QStyle::State_Enabled;
    option.orientation = Qt::Horizontal;
    option.section = column;
    const QVariant fontData = QTreeWidgetItem::data(column, Qt::FontRole);
    // This replaces the metrics that initFrom took from the header: a section with a font of its
    // own is measured in that one.
    option.fontMetrics = QFontMetrics(fontData.isValid() && fontData.canConvert<QFont>()
                                          ? qvariant_cast<QFont>(fontData)
                                          : header->font());
    option.text = QTreeWidgetItem::data(column, Qt::DisplayRole).toString();
    const QVariant decoration = QTreeWidgetItem::data(column, Qt::DecorationRole);
    option.icon = qvariant_cast<QIcon>(decoration);
    // The decoration may be held as an icon or as a pixmap; the pixmap is tried when no icon comes
    // out.
    if (option.icon.isNull()) option.icon = qvariant_cast<QPixmap>(decoration);
    // Room for the sort arrow is reserved in each section while the header shows one; the
    // direction named here merely stands for "has an arrow".
    if (header->isSortIndicatorShown()) option.sortIndicator = QStyleOptionHeader::SortDown;
    return header->style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), header);
  }
};

// Report lists: no horizontal scroll bar while the columns fit the list
// (its frame aside), so a column as wide as the list shows no bar.
class ReportTree : public QTreeWidget {
 public:
  explicit ReportTree(QWidget* parent) : QTreeWidget(parent) {
    setHeaderItem(new ReportHeaderItem);  // owned by the tree
  }

 protected:
  void updateGeometries() override {
    QTreeWidget::updateGeometries();
    // Compared with the full width, frame included: in a list 200 wide whose frame takes 1 pixel a
    // side, a 200 pixel column exceeds the 198 visible ones, yet the bar stays off.
    const Qt::ScrollBarPolicy wanted =
        header()->length() <= width() ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded;
    // Changing the policy can lay the view out again and lead back into this method, so it is set
    // just when it differs; the second pass then finds nothing to change.
    if (horizontalScrollBarPolicy() != wanted) setHorizontalScrollBarPolicy(wanted);
  }
};

// Shared by push and toggle buttons, which differ in being checkable. The number must be final
// before the connection is made, because the handler captures it by value.
std::int32_t MakeButton(std::int32_t id, const Parent& parent, ControlKind kind, std::int32_t x,
                        std::int32_t y, std::int32_t w, std::int32_t h, std::u16string_view text,
                        std::int32_t flags) {
  QWidget* pw = ParentWidget(parent);
  if (pw == nullptr || (id = ChooseId(id)) == 0) return 0;
  auto button = std::make_unique<FitButton>(ToQString(text), pw,
                                            TextAlignment(flags & (AlignLeft | AlignRight), Qt::AlignHCenter));
  if (kind == ControlKind::ToggleButton) button->setCheckable(true);
  // Qt emits clicked for the user's clicks but not for setChecked, so SetControlState on a toggle
  // button causes no signal here.
  QObject::connect(button.get(), &QPushButton::clicked, [id] { Raise(id, LeftClick); });
  return Register(id, parent, kind, std::move(button), nullptr, x, y, w, h);
}

// Turns a mask of percent tokens into Qt's display format: "%dd/%mm/%yyyy %hh:%ii" becomes
// "dd/MM/yyyy HH:mm". Qt writes months as MM and minutes as mm, whereas the mask has %mm for
// months and %ii for minutes.
QString QtDateFormat(std::u16string_view mask) {
  if (mask.empty()) return QStringLiteral("dd.MM.yyyy");
  struct Token {
    std::u16string_view mask;
    const char* qt;
  };
  // The first match wins, so "%yyyy" must stand before "%yy"; the other way round a four-digit
  // year would be read as a two-digit one followed by the letters yy.
  static constexpr Token kTokens[] = {
      {u"%yyyy", "yyyy"}, {u"%yy", "yy"}, {u"%dd", "dd"}, {u"%mm", "MM"},
      {u"%hh", "HH"},     {u"%ii", "mm"}, {u"%ss", "ss"},
  };
  QString out;
  std::size_t i = 0;
  while (i < mask.size()) {
    bool matched = false;
    for (const Token& t : kTokens) {
      if (mask.substr(i, t.mask.size()) == t.mask) {
        out += QLatin1String(t.qt);
        i += t.mask.size();
        matched = true;
        break;
      }
    }
    if (matched) continue;
    const QChar c(mask[i]);
    // Qt would take a bare letter for a field of the format, so a literal one is quoted: "%hh h"
    // becomes "HH 'h'". Other characters, a stray percent sign among them, pass unchanged.
    if (c.isLetter())
      out += QLatin1Char('\'') + c + QLatin1Char('\'');
    else
      out += c;
    ++i;
  }
  return out;
}

QDateTimeEdit* DateEditOf(ControlRecord& c) { return As<QDateTimeEdit>(c); }
// Tells the two forms of a date picker apart: without a check box the edit is itself the outer
// widget and the result is null; with one, both sit inside a plain widget.
QCheckBox* DateCheckOf(ControlRecord& c) {
  return c.widget.get() == c.inner ? nullptr : c.widget->findChild<QCheckBox*>();
}

// Keeps the three signs of "no date" in step: the record's flag, the check box and whether the
// field is enabled. A picker without a check box cannot be empty, so the call leaves it alone.
// setChecked emits no clicked signal, so the box's own handler does not run.
void SetDateEmpty(ControlRecord& c, bool empty) {
  QCheckBox* box = DateCheckOf(c);
  if (box == nullptr) return;
  c.dateEmpty = empty;
  box->setChecked(!empty);
  DateEditOf(c)->setEnabled(!empty);
}

QTreeWidget* Tree(ControlRecord& c) { return As<QTreeWidget>(c); }
QListWidget* List(ControlRecord& c) { return As<QListWidget>(c); }
QComboBox* Combo(ControlRecord& c) { return As<QComboBox>(c); }

}  // namespace

std::int32_t CreateLabel(std::int32_t id, Parent parent, std::int32_t x, std::int32_t y,
                         std::int32_t w, std::int32_t h, std::u16string_view text,
                         std::int32_t flags) {
  QWidget* pw = ParentWidget(parent);
  // The parent is tested before ChooseId runs, which could otherwise free an existing control for
  // a creation that then fails. Each Create function begins this way.
  if (pw == nullptr || (id = ChooseId(id)) == 0) return 0;
  auto label = std::make_unique<QLabel>(ToQString(text), pw);
  label->setAlignment(TextAlignment(flags, Qt::AlignLeft) | Qt::AlignTop);
  // A label knows the sunken border and no other, so the remaining border flags are masked off.
  ApplyBorder(label.get(), flags & BorderSunken);
  // Without this the label would guess the format, and a text such as "<b>x</b>" would be shown as
  // bold instead of literally.
  label->setTextFormat(Qt::PlainText);
  return Register(id, parent, ControlKind::Label, std::move(label), nullptr, x, y, w, h);
}

std::int32_t CreateButton(std::int32_t id, Parent parent, std::int32_t x, std::int32_t y,
                          std::int32_t w, std::int32_t h, std::u16string_view text,
                          std::int32_t flags) {
  return MakeButton(id, parent, ControlKind::Button, x, y, w, h, text, flags);
}

std::int32_t CreateToggleButton(std::int32_t id, Parent parent, std::int32_t x, std::int32_t y,
                                std::int32_t w, std::int32_t h, std::u16string_view text,
                                std::int32_t flags) {
  return MakeButton(id, parent, ControlKind::ToggleButton, x, y, w, h, text, flags);
}

std::int32_t CreateCheckBox(std::int32_t id, Parent parent, std::int32_t x, std::int32_t y,
                            std::int32_t w, std::int32_t h, std::u16string_view text,
                            std::int32_t flags) {
  QWidget* pw = ParentWidget(parent);
  if (pw == nullptr || (id = ChooseId(id)) == 0) return 0;
  if (flags & AlignCenter) {
    // A check box draws its box and text from its left edge; centred, it
    // sits in a frame of the control's size that keeps it in the middle.
    auto outer = std::make_unique<QWidget>(pw);
    auto* layout = new QHBoxLayout(outer.get());  // owned by `outer`
    layout->setContentsMargins(0, 0, 0, 0);
    auto* box = new FitCheckBox(ToQString(text), outer.get());  // owned by `outer`
    layout->addWidget(box, 0, Qt::AlignCenter);
    QObject::connect(box, &QCheckBox::clicked, [id] { Raise(id, LeftClick); });
    // The frame becomes the control's outer widget, which is moved and resized, and the box its
    // inner one, which holds text and state.
    return Register(id, parent, ControlKind::CheckBox, std::move(outer), box, x, y, w, h);
  }
  auto box = std::make_unique<FitCheckBox>(ToQString(text), pw);
  // Turning the layout round puts the box at the right edge with its text to the left of it;
  // FitCheckBox reads the direction when it draws.
  if (flags & AlignRight) box->setLayoutDirection(Qt::RightToLeft);
  QObject::connect(box.get(), &QCheckBox::clicked, [id] { Raise(id, LeftClick); });
  return Register(id, parent, ControlKind::CheckBox, std::move(box), nullptr, x, y, w, h);
}

std::int32_t CreateEdit(std::int32_t id, Parent parent, std::int32_t x, std::int32_t y,
                        std::int32_t w, std::int32_t h, std::u16string_view text,
                        std::int32_t flags) {
  QWidget* pw = ParentWidget(parent);
  if (pw == nullptr || (id = ChooseId(id)) == 0) return 0;
  if (flags & BorderSunken) {
    // The sunken border is a panel around a frameless field.
    auto outer = std::make_unique<QFrame>(pw);
    ApplyBorder(outer.get(), BorderSunken);
    outer->setLineWidth(2);
    auto* layout = new QHBoxLayout(outer.get());  // owned by `outer`
    layout->setContentsMargins(2, 2, 2, 2);
    auto* edit = new QLineEdit(ToQString(text), outer.get());  // owned by `outer`
    edit->setFrame(false);
    edit->setReadOnly(flags & ReadOnly);
    edit->setAlignment(TextAlignment(flags, Qt::AlignLeft) | Qt::AlignVCenter);
    // A line edit keeps a fixed height by default; expanding both ways lets it fill the panel
    // whatever height the program asks for.
    edit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(edit);
    // textEdited comes from typing and other edits by the user, not from setText, so
    // SetControlText raises no event through it.
    QObject::connect(edit, &QLineEdit::textEdited, [id] { Raise(id, ContentChange); });
    return Register(id, parent, ControlKind::Edit, std::move(outer), edit, x, y, w, h);
  }
  auto edit = std::make_unique<QLineEdit>(ToQString(text), pw);
  edit->setFrame(!(flags & Borderless));
  edit->setReadOnly(flags & ReadOnly);
  edit->setAlignment(TextAlignment(flags, Qt::AlignLeft) | Qt::AlignVCenter);
  QObject::connect(edit.get(), &QLineEdit::textEdited, [id] { Raise(id, ContentChange); });
  return Register(id, parent, ControlKind::Edit, std::move(edit), nullptr, x, y, w, h);
}

namespace {

// Report lists and plain lists report the same events: a changed
// selection, clicks, double clicks and the right button.
template <typename View>
void ConnectListEvents(View* view, std::int32_t id) {
  QObject::connect(view, &View::itemSelectionChanged, [id] { Raise(id, ContentChange); });
  QObject::connect(view, &View::itemClicked, [id] { Raise(id, LeftClick); });
  QObject::connect(view, &View::itemDoubleClicked, [id] { Raise(id, LeftDoubleClick); });
  QObject::connect(view, &View::customContextMenuRequested, [id] { Raise(id, RightClick); });
}

}  // namespace

std::int32_t CreateReportList(std::int32_t id, Parent parent, std::int32_t x, std::int32_t y,
                              std::int32_t w, std::int32_t h,
                              std::u16string_view firstColumnTitle,
                              std::int32_t firstColumnWidth, std::int32_t flags) {
  QWidget* pw = ParentWidget(parent);
  if (pw == nullptr || (id = ChooseId(id)) == 0) return 0;
  auto tree = std::make_unique<ReportTree>(pw);
  tree->setRootIsDecorated(false);
  tree->setItemsExpandable(false);
  tree->setUniformRowHeights(true);
  tree->setColumnCount(1);
  // Fills the ReportHeaderItem that the ReportTree installed for itself; putting another header
  // item in its place would lose the size hints.
  tree->setHeaderLabels({ToQString(firstColumnTitle)});
  // By default Qt widens the last column to the edge of the list, and the width set in the next
  // line would not hold.
  tree->header()->setStretchLastSection(false);
  tree->setColumnWidth(0, firstColumnWidth);
  tree->setSelectionMode((flags & MultiSelect) ? QAbstractItemView::ExtendedSelection
                                               : QAbstractItemView::SingleSelection);
  tree->setSelectionBehavior(QAbstractItemView::SelectRows);
  // This flag governs the focus mark alone; whole rows are selected with or without it.
  tree->setAllColumnsShowFocus(flags & FullRowSelect);
  tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tree->setContextMenuPolicy(Qt::CustomContextMenu);
  if (flags & AlwaysShowSelection) {
    // The selection keeps its active colours while the list has no focus.
    QPalette pal = tree->palette();
    pal.setColor(QPalette::Inactive, QPalette::Highlight, pal.color(QPalette::Active, QPalette::Highlight));
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText,
                 pal.color(QPalette::Active, QPalette::HighlightedText));
    tree->setPalette(pal);
  }
  ConnectListEvents(tree.get(), id);
  return Register(id, parent, ControlKind::ReportList, std::move(tree), nullptr, x, y, w, h);
}

std::int32_t CreatePlainList(std::int32_t id, Parent parent, std::int32_t x, std::int32_t y,
                             std::int32_t w, std::int32_t h, std::int32_t flags) {
  QWidget* pw = ParentWidget(parent);
  if (pw == nullptr || (id = ChooseId(id)) == 0) return 0;
  auto list = std::make_unique<QListWidget>(pw);
  list->setSelectionMode((flags & MultiSelect) ? QAbstractItemView::ExtendedSelection
                                               : QAbstractItemView::SingleSelection);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->setContextMenuPolicy(Qt::CustomContextMenu);
  ConnectListEvents(list.get(), id);
  return Register(id, parent, ControlKind::PlainList, std::move(list), nullptr, x, y, w, h);
}

std::int32_t CreateComboBox(std::int32_t id, Parent parent, std::int32_t x, std::int32_t y,
                            std::int32_t w, std::int32_t h, std::int32_t flags) {
  QWidget* pw = ParentWidget(parent);
  if (pw == nullptr || (id = ChooseId(id)) == 0) return 0;
  auto combo = std::make_unique<QComboBox>(pw);
  combo->setEditable(flags & Editable);
  // Otherwise pressing Enter in an editable box would add the typed text to its items.
  combo->setInsertPolicy(QComboBox::NoInsert);
  // activated is emitted for the user's choice, even of the item already shown, and not for
  // setCurrentIndex.
  QObject::connect(combo.get(), &QComboBox::activated, [id] { Raise(id, ContentChange); });
  // There is a line edit only when the box is editable. With ReadOnly as well, the text can be
  // chosen from the list but not typed.
  if (combo->lineEdit() != nullptr) {
    combo->lineEdit()->setReadOnly(flags & ReadOnly);
    QObject::connect(combo->lineEdit(), &QLineEdit::textEdited,
                     [id] { Raise(id, ContentChange); });
  }
  return Register(id, parent, ControlKind::ComboBox, std::move(combo), nullptr, x, y, w, h);
}

std::int32_t CreateDatePicker(std::int32_t id, Parent parent, std::int32_t x, std::int32_t y,
                              std::int32_t w, std::int32_t h, std::u16string_view mask,
                              std::int32_t flags) {
  QWidget* pw = ParentWidget(parent);
  if (pw == nullptr || (id = ChooseId(id)) == 0) return 0;
  std::unique_ptr<QWidget> outer;
  QDateTimeEdit* edit = nullptr;
  if (flags & DateCheckBox) {
    // The check box in front of the date tells whether there is a date at all.
    outer = std::make_unique<QWidget>(pw);
    auto* box = new QCheckBox(outer.get());  // owned by `outer`
    // Centred for the height at creation: with h = 22 the box starts at (22 - 16) / 2 = 3. It
    // takes x from 2 to 18, and the date field begins at 20.
    box->setGeometry(2, std::max(0, (h - 16) / 2), 16, 16);
    edit = new QDateTimeEdit(outer.get());  // owned by `outer`
    edit->setGeometry(20, 0, std::max(w - 20, 0), std::max(h, 0));
    // The user's click has already changed the box, so just the flag and the field follow, and
    // then the event is raised. The record is looked up at the time of the click, since it does
    // not exist yet when the handler is connected.
    QObject::connect(box, &QCheckBox::clicked, [id](bool checked) {
      if (ControlRecord* c = FindControl(id)) {
        c->dateEmpty = !checked;
        DateEditOf(*c)->setEnabled(checked);
      }
      Raise(id, ContentChange);
    });
  } else {
    auto only = std::make_unique<QDateTimeEdit>(pw);
    // The pointer is kept before ownership moves to `outer`; in this form Register gets the same
    // widget as outer and inner one.
    edit = only.get();
    outer = std::move(only);
  }
  edit->setCalendarPopup(true);
  // The field counts in UTC so that no time zone or summer time shifts a value between
  // SetDateValue and GetDateValue.
  edit->setTimeSpec(Qt::UTC);
  edit->setDisplayFormat(QtDateFormat(mask));
  const QDateTime now = QDateTime::currentDateTime();
  // Takes the local clock's date and time but labels them UTC: at 14:30 local time the field shows
  // 14:30, and GetDateValue counts the seconds as if that were UTC. Building the time from its
  // parts drops the milliseconds.
  edit->setDateTime(QDateTime(now.date(), QTime(now.time().hour(), now.time().minute(),
                                                now.time().second()),
                              Qt::UTC));
  // Unlike the edit and button signals this one also fires for changes by the program, so setters
  // of the date need ProgrammaticChange. It is connected after the first value is set, so that one
  // raises nothing.
  QObject::connect(edit, &QDateTimeEdit::dateTimeChanged, [id] { Raise(id, ContentChange); });
  const std::int32_t made =
      Register(id, parent, ControlKind::DatePicker, std::move(outer), edit, x, y, w, h);
  // A picker with a check box starts without a date. This needs the record, so it has to follow
  // Register.
  if (flags & DateCheckBox) SetDateEmpty(*FindControl(made), true);
  return made;
}

std::int32_t CreatePictureView(std::int32_t id, Parent parent, std::int32_t x, std::int32_t y,
                               std::int32_t w, std::int32_t h, std::int32_t picture,
                               std::int32_t flags) {
  QWidget* pw = ParentWidget(parent);
  if (pw == nullptr || (id = ChooseId(id)) == 0) return 0;
  auto view = std::make_unique<QLabel>(pw);
  view->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // The flat border is masked off; a picture view knows raised, sunken or none.
  ApplyBorder(view.get(), flags & (BorderRaised | BorderSunken));
  const std::int32_t made =
      Register(id, parent, ControlKind::PictureView, std::move(view), nullptr, x, y, w, h);
  // Goes through the common setter, which needs the registered record, so that the number in the
  // record and the picture shown agree from the start.
  SetControlPicture(made, picture);
  return made;
}

std::int32_t CreateContainer(std::int32_t id, Parent parent, std::int32_t x, std::int32_t y,
                             std::int32_t w, std::int32_t h, std::int32_t flags) {
  QWidget* pw = ParentWidget(parent);
  if (pw == nullptr || (id = ChooseId(id)) == 0) return 0;
  auto frame = std::make_unique<QFrame>(pw);
  ApplyBorder(frame.get(), flags);
  return Register(id, parent, ControlKind::Container, std::move(frame), nullptr, x, y, w, h);
}

std::int32_t CreateScrollBar(std::int32_t id, Parent parent, std::int32_t x, std::int32_t y,
                             std::int32_t w, std::int32_t h, std::int32_t min, std::int32_t max,
                             std::int32_t page, bool vertical) {
  QWidget* pw = ParentWidget(parent);
  if (pw == nullptr || (id = ChooseId(id)) == 0) return 0;
  auto bar = std::make_unique<QScrollBar>(vertical ? Qt::Vertical : Qt::Horizontal, pw);
  // valueChanged fires for setValue and setRange too, and not just for dragging; it is
  // ProgrammaticChange in the setters that keeps their changes quiet.
  QObject::connect(bar.get(), &QScrollBar::valueChanged, [id] { Raise(id, ContentChange); });
  const std::int32_t made =
      Register(id, parent, ControlKind::ScrollBar, std::move(bar), nullptr, x, y, w, h);
  // Set once the control is in the map, because the setter finds it by number and silences the
  // signals itself.
  SetScrollBarRange(made, min, max, page);
  return made;
}

std::int32_t CreateSurface(std::int32_t id, Parent parent, std::int32_t x, std::int32_t y,
                           std::int32_t w, std::int32_t h, std::int32_t flags) {
  QWidget* pw = ParentWidget(parent);
  if (pw == nullptr || (id = ChooseId(id)) == 0) return 0;
  auto surface = detail::MakeSurfaceWidget(id, pw, flags);
  // White from the start; its picture is made when it is first used.
  return Register(id, parent, ControlKind::Surface, std::move(surface), nullptr, x, y, w, h);
}

// Frees a control in a fixed order: contents, handlers, record, widget. An unknown number is
// ignored.
void FreeControl(std::int32_t control) {
  ControlRecord* c = FindControl(control);
  if (c == nullptr) return;
  if (c->kind == ControlKind::Container) {
    // Each round searches the map afresh, because the nested call erases entries and would spoil a
    // running iteration. Zero can mean "none left" since control numbers are positive. Containers
    // inside containers are emptied by the recursion.
    for (;;) {
      std::int32_t inside = 0;
      for (const auto& [id, other] : Gui().controls)
        if (other->container == control) inside = id;
      if (inside == 0) break;
      FreeControl(inside);
    }
  }
  UnbindControlHandlers(control);
  // Out of the map first: Qt may send events while the widget goes away.
  auto it = Gui().controls.find(control);
  // The record is kept alive here past the erase, so that its widget can be destroyed after the
  // number has stopped being known.
  std::unique_ptr<ControlRecord> record = std::move(it->second);
  Gui().controls.erase(it);
  // Signals the widget emits while it is torn down are not the user's doing.
  ProgrammaticChange quiet;
  record->widget.reset();
}

bool IsControl(std::int32_t control) { return FindControl(control) != nullptr; }

std::int32_t ControlWindow(std::int32_t control) {
  ControlRecord* c = FindControl(control);
  return c == nullptr ? 0 : c->window;
}

// Each value can be left as it is by passing Ignore, so a control can be moved without knowing its
// size. Negative sizes become 0.
void ResizeControl(std::int32_t control, std::int32_t x, std::int32_t y, std::int32_t w,
                   std::int32_t h) {
  ControlRecord* c = FindControl(control);
  if (c == nullptr) return;
  const QRect g = c->widget->geometry();
  c->widget->setGeometry(x == Ignore ? g.x() : x, y == Ignore ? g.y() : y,
                         w == Ignore ? g.width() : std::max(w, 0),
                         h == Ignore ? g.height() : std::max(h, 0));
  // The wrapped date field is placed by hand and not by a layout, so it has to follow here, with
  // the same 20 pixel offset as at creation. The framed edit and the centred check box have
  // layouts that do this for them.
  if (c->kind == ControlKind::DatePicker && c->widget.get() != c->inner)
    c->inner->setGeometry(20, 0, std::max(c->widget->width() - 20, 0), c->widget->height());
}

// The four getters report the outer widget, with the position relative to the parent's area, in
// the same terms ResizeControl takes. A missing control gives 0.
std::int32_t ControlX(std::int32_t control) {
  ControlRecord* c = FindControl(control);
  return c == nullptr ? 0 : c->widget->x();
}
std::int32_t ControlY(std::int32_t control) {
  ControlRecord* c = FindControl(control);
  return c == nullptr ? 0 : c->widget->y();
}
std::int32_t ControlWidth(std::int32_t control) {
  ControlRecord* c = FindControl(control);
  return c == nullptr ? 0 : c->widget->width();
}
std::int32_t ControlHeight(std::int32_t control) {
  ControlRecord* c = FindControl(control);
  return c == nullptr ? 0 : c->widget->height();
}

void HideControl(std::int32_t control, bool hide) {
  ControlRecord* c = FindControl(control);
  if (c == nullptr) return;
  c->widget->setVisible(!hide);
  // A control shown again comes to the front of those it overlaps.
  if (!hide) c->widget->raise();
}

bool IsControlHidden(std::int32_t control) {
  ControlRecord* c = FindControl(control);
  // Asks whether the control itself was hidden: one in a hidden window or container does not
  // count. A missing control counts as hidden.
  return c == nullptr || c->widget->isHidden();
}

bool EditTextFits(std::int32_t control) {
  ControlRecord* c = FindControl(control);
  if (c == nullptr || c->kind != ControlKind::Edit) return false;
  const QLineEdit* edit = As<QLineEdit>(*c);
  const QFontMetrics metrics = edit->fontMetrics();
  // Glyphs may reach beyond their advance at either end, which shows as a negative bearing and is
  // added. With an advance of 100, bearings of -1 and 0 and the extra pixel the need is 102, and
  // with the spare 24 the control must be at least 126 wide.
  const int needed = metrics.horizontalAdvance(edit->text()) + 1 +
                     std::max(0, -metrics.minLeftBearing()) + std::max(0, -metrics.minRightBearing());
  // The field's frames, margins and text margins take at most 12 pixels of
  // its width; the rest is slack for the style.
  constexpr int Spare = 24;
  return needed + Spare <= c->widget->width();
}

void DisableControl(std::int32_t control, bool disable) {
  if (ControlRecord* c = FindControl(control)) c->widget->setEnabled(!disable);
}

bool IsControlDisabled(std::int32_t control) {
  ControlRecord* c = FindControl(control);
  // Qt also reports a control as disabled when its container or window is. A missing control
  // counts as not disabled.
  return c != nullptr && !c->widget->isEnabled();
}

namespace {

// The control given the focus last, for key presses sent while no window
// of the program is active (the focus widget is then unknown to Qt).
std::int32_t& LastActivated() {
  static std::int32_t control = 0;
  return control;
}

// The keys of an editable combo box belong to its line edit; for the other controls the inner
// widget takes the focus.
QWidget* FocusPart(ControlRecord& c) {
  if (c.kind == ControlKind::ComboBox && Combo(c)->lineEdit() != nullptr) return Combo(c)->lineEdit();
  return c.inner;
}

}  // namespace

void SetActiveControl(std::int32_t control) {
  ControlRecord* c = FindControl(control);
  if (c == nullptr) return;
  // Noted before the focus is asked for, because in an inactive window Qt names no focus widget
  // and SendKeyToFocus then relies on this.
  LastActivated() = control;
  FocusPart(*c)->setFocus(Qt::OtherFocusReason);
}

void SendKeyToFocus(std::int32_t vk) {
  QWidget* target = QApplication::focusWidget();
  if (target == nullptr) {
    ControlRecord* c = FindControl(LastActivated());
    if (c == nullptr) return;
    target = FocusPart(*c);
  }
  const int key = detail::QtKeyOfVirtualKey(vk);
  // A key without a Qt counterpart is dropped whole, so no press goes out without its release.
  if (key == 0) return;
  // Posted, not sent: the key takes its turn behind what is already queued.
  QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));  // Qt owns posted events
  QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier));
}

void SetCaretPosition(std::int32_t control, std::int32_t position) {
  ControlRecord* c = FindControl(control);
  if (c == nullptr || c->kind != ControlKind::Edit) return;
  ProgrammaticChange quiet;
  auto* edit = As<QLineEdit>(*c);
  const int length = static_cast<int>(edit->text().size());
  // Position 0 is before the first character. A negative one or one past the end goes to the end:
  // in a text of 5 characters both -1 and 9 give 5.
  edit->setCursorPosition(position < 0 || position > length ? length : position);
}

std::int32_t GetCaretPosition(std::int32_t control) {
  ControlRecord* c = FindControl(control);
  if (c == nullptr || c->kind != ControlKind::Edit) return 0;
  return As<QLineEdit>(*c)->cursorPosition();
}

std::int32_t GetActiveControl(std::int32_t window) {
  detail::WindowRecord* w = detail::FindWindow(window);
  if (w == nullptr) return 0;
  // The window's focus child, also while another window is active.
  QWidget* focus = w->widget->focusWidget();
  if (focus == nullptr) return 0;
  // The focus may lie on a part inside a control, such as a combo box's line edit, so the control
  // is looked up from that widget. The window is compared as well before the number is handed out.
  ControlRecord* c = detail::ControlOfWidget(focus);
  return c != nullptr && c->window == window ? c->id : 0;
}

// What "text" means depends on the kind: captions and fields take it as their content, while lists
// and combo boxes that are not editable look for an item with that text and select it.
void SetControlText(std::int32_t control, std::u16string_view text) {
  ControlRecord* c = FindControl(control);
  if (c == nullptr) return;
  ProgrammaticChange quiet;
  const QString t = ToQString(text);
  switch (c->kind) {
    case ControlKind::Label: As<QLabel>(*c)->setText(t); break;
    case ControlKind::Button:
    case ControlKind::ToggleButton: As<QPushButton>(*c)->setText(t); break;
    case ControlKind::CheckBox: As<QCheckBox>(*c)->setText(t); break;
    case ControlKind::Edit: As<QLineEdit>(*c)->setText(t); break;
    case ControlKind::PlainList: {
      QListWidget* list = List(*c);
      int found = -1;
      // Stops at the first match, ignoring case. Without a match row -1 is set, which leaves
      // nothing selected.
      for (int i = 0; i < list->count() && found < 0; ++i)
        if (list->item(i)->text().compare(t, Qt::CaseInsensitive) == 0) found = i;
      list->clearSelection();
      list->setCurrentRow(found);
      if (found >= 0) list->scrollToItem(list->item(found));
      break;
    }
    case ControlKind::ReportList: {
      QTreeWidget* tree = Tree(*c);
      QTreeWidgetItem* found = nullptr;
      for (int i = 0; i < tree->topLevelItemCount() && found == nullptr; ++i)
        if (tree->topLevelItem(i)->text(0).compare(t, Qt::CaseInsensitive) == 0)
          found = tree->topLevelItem(i);
      tree->clearSelection();
      tree->setCurrentItem(found);
      break;
    }
    case ControlKind::ComboBox: {
      QComboBox* combo = Combo(*c);
      if (combo->isEditable()) {
        combo->setEditText(t);
      } else {
        // The fixed-string match ignores case like the lists above; no match gives -1 and so an
        // empty selection.
        combo->setCurrentIndex(combo->findText(t, Qt::MatchFixedString));
      }
      break;
    }
    // Every kind is listed instead of using a default, so the compiler can point here when a new
    // one is added.
    case ControlKind::Container:
    case ControlKind::DatePicker:
    case ControlKind::PictureView:
    case ControlKind::ScrollBar:
    case ControlKind::Surface:
    case ControlKind::Any: break;
  }
}

std::u16string GetControlText(std::int32_t control) {
  ControlRecord* c = FindControl(control);
  if (c == nullptr) return {};
  switch (c->kind) {
    case ControlKind::Label: return FromQString(As<QLabel>(*c)->text());
    case ControlKind::Button:
    case ControlKind::ToggleButton: return FromQString(As<QPushButton>(*c)->text());
    case ControlKind::CheckBox: return FromQString(As<QCheckBox>(*c)->text());
    case ControlKind::Edit: return FromQString(As<QLineEdit>(*c)->text());
    case ControlKind::PlainList: {
      // Reads the selection and not the current row, since a list can have a current row with
      // nothing selected. With several selected the first one Qt lists is returned.
      const auto selected = List(*c)->selectedItems();
      return selected.isEmpty() ? std::u16string() : FromQString(selected.front()->text());
    }
    case ControlKind::ReportList: {
      const auto selected = Tree(*c)->selectedItems();
      return selected.isEmpty() ? std::u16string() : FromQString(selected.front()->text(0));
    }
    case ControlKind::ComboBox: return FromQString(Combo(*c)->currentText());
    case ControlKind::DatePicker:
      // The text as displayed, thus in the picker's own mask; with no date it is empty although
      // the disabled field still shows one.
      return c->dateEmpty ? std::u16string() : FromQString(DateEditOf(*c)->text());
    case ControlKind::Container:
    case ControlKind::PictureView:
    case ControlKind::ScrollBar:
    case ControlKind::Surface:
    case ControlKind::Any: return {};
  }
  return {};
}

// The state is a checked flag for buttons and check boxes, an index for lists and combo boxes, a
// position for scroll bars, a picture number for picture views, and for date pickers whether there
// is a date. GetControlState reads it back in the same terms.
void SetControlState(std::int32_t control, std::int32_t state) {
  ControlRecord* c = FindControl(control);
  if (c == nullptr) return;
  ProgrammaticChange quiet;
  switch (c->kind) {
    case ControlKind::ToggleButton: As<QPushButton>(*c)->setChecked(state != 0); break;
    case ControlKind::CheckBox: As<QCheckBox>(*c)->setChecked(state != 0); break;
    case ControlKind::PlainList: {
      QListWidget* list = List(*c);
      list->clearSelection();
      // An index outside the list clears the selection; -1 is also what GetControlState returns
      // for none.
      list->setCurrentRow(state >= 0 && state < list->count() ? state : -1);
      break;
    }
    case ControlKind::ReportList: {
      QTreeWidget* tree = Tree(*c);
      tree->clearSelection();
      // topLevelItem gives null beyond the last row, so that case too ends with nothing selected.
      QTreeWidgetItem* item = state >= 0 ? tree->topLevelItem(state) : nullptr;
      tree->setCurrentItem(item);
      if (item != nullptr) tree->scrollToItem(item);
      break;
    }
    case ControlKind::ComboBox: Combo(*c)->setCurrentIndex(state); break;
    case ControlKind::ScrollBar: As<QScrollBar>(*c)->setValue(state); break;
    case ControlKind::PictureView: SetControlPicture(control, state); break;
    // Any other number than 0 brings the date back as the field still holds it; emptying does not
    // erase the value.
    case ControlKind::DatePicker: SetDateEmpty(*c, state == 0); break;
    default: break;
  }
}

std::int32_t GetControlState(std::int32_t control) {
  ControlRecord* c = FindControl(control);
  if (c == nullptr) return 0;
  switch (c->kind) {
    case ControlKind::ToggleButton: return As<QPushButton>(*c)->isChecked() ? 1 : 0;
    case ControlKind::CheckBox: return As<QCheckBox>(*c)->isChecked() ? 1 : 0;
    case ControlKind::PlainList: {
      const auto selected = List(*c)->selectedItems();
      // -1 for no selection, because 0 is the first row; an empty list and an unselected one look
      // the same.
      return selected.isEmpty() ? -1 : List(*c)->row(selected.front());
    }
    case ControlKind::ReportList: {
      const auto selected = Tree(*c)->selectedItems();
      return selected.isEmpty() ? -1 : Tree(*c)->indexOfTopLevelItem(selected.front());
    }
    case ControlKind::ComboBox: return Combo(*c)->currentIndex();
    case ControlKind::ScrollBar: return As<QScrollBar>(*c)->value();
    case ControlKind::PictureView: return c->picture;
    case ControlKind::DatePicker: return c->dateEmpty ? 0 : 1;
    default: return 0;
  }
}

void SetControlFont(std::int32_t control, std::int32_t font) {
  ControlRecord* c = FindControl(control);
  if (c == nullptr) return;
  const QFont* f = detail::FontOf(font);
  // An unknown font number falls back to the application's font, and the record then says 0
  // instead of keeping a number that has no effect.
  c->font = f != nullptr ? font : 0;
  c->widget->setFont(f != nullptr ? *f : QApplication::font());
  // A wrapped field or box is given the font directly as well, so it does not depend on inheriting
  // it from its frame.
  if (c->inner != c->widget.get()) c->inner->setFont(c->widget->font());
}

void SetControlColor(std::int32_t control, ColorPart part, std::int32_t color) {
  ControlRecord* c = FindControl(control);
  if (c == nullptr) return;
  QWidget* target = c->inner;
  // For a date picker the colours go to the calendar that drops down, not to the field.
  if (c->kind == ControlKind::DatePicker) {
    QCalendarWidget* calendar = DateEditOf(*c)->calendarWidget();
    if (calendar == nullptr) return;
    QPalette pal = calendar->palette();
    const QColor qc = color < 0 ? QApplication::palette().color(QPalette::Base) : detail::ToQColor(color);
    switch (part) {
      case BackColor: pal.setColor(QPalette::Base, qc); break;
      case FrontColor: pal.setColor(QPalette::Text, qc); break;
      case TitleBackColor: pal.setColor(QPalette::Highlight, qc); pal.setColor(QPalette::Window, qc); break;
      case TitleFrontColor: pal.setColor(QPalette::HighlightedText, qc); pal.setColor(QPalette::ButtonText, qc); break;
      case GrayTextColor: pal.setColor(QPalette::Disabled, QPalette::Text, qc); break;
    }
    calendar->setPalette(pal);
    return;
  }
  QPalette pal = target->palette();
  // The standard palette for this kind of widget is where a negative colour takes its value from,
  // which undoes an earlier setting.
  const QPalette standard = QApplication::palette(target);
  if (part == FrontColor) {
    // Which role a widget draws its text with depends on its kind, so all three are set; the same
    // holds for the three background roles below.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
      pal.setColor(role, color < 0 ? standard.color(role) : detail::ToQColor(color));
  } else if (part == BackColor) {
    for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button})
      pal.setColor(role, color < 0 ? standard.color(role) : detail::ToQColor(color));
    // Widgets such as labels do not paint a background themselves, and without the fill the new
    // colour would not show. A negative colour switches it off again.
    target->setAutoFillBackground(color >= 0);
  }
  target->setPalette(pal);
}

void SetControlData(std::int32_t control, std::intptr_t data) {
  if (ControlRecord* c = FindControl(control)) c->data = data;
}

std::intptr_t GetControlData(std::int32_t control) {
  ControlRecord* c = FindControl(control);
  return c == nullptr ? 0 : c->data;
}

void AddItem(std::int32_t control, std::int32_t position, std::u16string_view text) {
  ControlRecord* c = FindControl(control);
  if (c == nullptr) return;
  ProgrammaticChange quiet;
  const QString t = ToQString(text);
  switch (c->kind) {
    case ControlKind::ReportList: {
      QTreeWidget* tree = Tree(*c);
      // A newline in the text separates the columns: "A\nB\nC" fills the first three cells of the
      // row.
      auto item = std::make_unique<QTreeWidgetItem>(t.split(QLatin1Char('\n')));
      const int count = tree->topLevelItemCount();
      // A position below 0 or beyond the count appends, as in the other two kinds below.
      tree->insertTopLevelItem(position < 0 || position > count ? count : position,
                               item.release());  // the tree owns its items
      break;
    }
    case ControlKind::PlainList: {
      QListWidget* list = List(*c);
      list->insertItem(position < 0 || position > list->count() ? list->count() : position, t);
      break;
    }
    case ControlKind::ComboBox: {
      QComboBox* combo = Combo(*c);
      combo->insertItem(position < 0 || position > combo->count() ? combo->count() : position, t);
      break;
    }
    default: break;
  }
}

// Appends all texts. For a report list the rows are built first and handed over in one insertion,
// so the view reacts once instead of once per row; the other kinds go through AddItem one by one.
void AddItems(std::int32_t control, const std::vector<std::u16string>& texts) {
  ControlRecord* c = FindControl(control);
  if (c == nullptr || texts.empty()) return;
  if (c->kind != ControlKind::ReportList) {
    for (const std::u16string& text : texts) AddItem(control, -1, text);
    return;
  }
  ProgrammaticChange quiet;
  QList<QTreeWidgetItem*> items;
  items.reserve(static_cast<qsizetype>(texts.size()));
  for (const std::u16string& text : texts)
    items.append(new QTreeWidgetItem(ToQString(text).split(QLatin1Char('\n'))));
  QTreeWidget* tree = Tree(*c);
  tree->insertTopLevelItems(tree->topLevelItemCount(), items);  // the tree owns its items
}

void ClearItems(std::int32_t control) {
  ControlRecord* c = FindControl(control);
  if (c == nullptr) return;
  ProgrammaticChange quiet;
  switch (c->kind) {
    // Takes away the rows; the columns with their titles and widths stay. A lost selection emits a
    // signal, which the guard above silences.
    case ControlKind::ReportList: Tree(*c)->clear(); break;
    case ControlKind::PlainList: List(*c)->clear(); break;
    case ControlKind::ComboBox: Combo(*c)->clear(); break;
    default: break;
  }
}

// Gives 0 for a missing control and for kinds without items, so the index checks of the item
// functions below turn those away too.
std::int32_t CountItems(std::int32_t control) {
  ControlRecord* c = FindControl(control);
  if (c == nullptr) return 0;
  switch (c->kind) {
    case ControlKind::ReportList: return Tree(*c)->topLevelItemCount();
    case ControlKind::PlainList: return List(*c)->count();
    case ControlKind::ComboBox: return Combo(*c)->count();
    default: return 0;
  }
}

std::u16string GetItemText(std::int32_t control, std::int32_t index, std::int32_t column) {
  ControlRecord* c = FindControl(control);
  if (c == nullptr || index < 0 || index >= CountItems(control)) return {};
  switch (c->kind) {
    // The column matters here and nowhere else; one beyond the row's texts gives an empty string.
    case ControlKind::ReportList: return FromQString(Tree(*c)->topLevelItem(index)->text(column));
    case ControlKind::PlainList: return FromQString(List(*c)->item(index)->text());
    case ControlKind::ComboBox: return FromQString(Combo(*c)->itemText(index));
    default: return {};
  }
}

void SetItemData(std::int32_t control, std::int32_t index, std::int64_t data) {
  ControlRecord* c = FindControl(control);
  if (c == nullptr || index < 0 || index >= CountItems(control)) return;
  const QVariant v = QVariant::fromValue<qlonglong>(data);
  switch (c->kind) {
    // Stored with column 0 under the user role, apart from the visible text. InsertColumns moves
    // texts alone, so the number stays readable here when a column is put in front.
    case ControlKind::ReportList: Tree(*c)->topLevelItem(index)->setData(0, Qt::UserRole, v); break;
    case ControlKind::PlainList: List(*c)->item(index)->setData(Qt::UserRole, v); break;
    case ControlKind::ComboBox: Combo(*c)->setItemData(index, v); break;
    default: break;
  }
}

std::int64_t GetItemData(std::int32_t control, std::int32_t index) {
  ControlRecord* c = FindControl(control);
  if (c == nullptr || index < 0 || index >= CountItems(control)) return 0;
  switch (c->kind) {
    case ControlKind::ReportList:
      // An item that was given no number yields an empty variant, which converts to 0.
      return Tree(*c)->topLevelItem(index)->data(0, Qt::UserRole).toLongLong();
    case ControlKind::PlainList: return List(*c)->item(index)->data(Qt::UserRole).toLongLong();
    case ControlKind::ComboBox: return Combo(*c)->itemData(index).toLongLong();
    default: return 0;
  }
}

namespace {

// Inserts the columns at `at` (0 to the count) in one change of the list:
// the titles and widths of the columns there stay, and every row's texts
// move right behind the new columns, which start empty.
void InsertColumns(QTreeWidget* tree, int at, const std::vector<ColumnSpec>& columns) {
  const int count = tree->columnCount();
  const int added = static_cast<int>(columns.size());
  // Titles and widths are noted before the column count changes and written back afterwards.
  std::vector<int> widths;
  QStringList titles;
  for (int i = 0; i < count; ++i) {
    titles << tree->headerItem()->text(i);
    widths.push_back(tree->columnWidth(i));
  }
  for (int k = 0; k < added; ++k) {
    // Counting k up while inserting at `at` + k keeps the new columns in the order given.
    titles.insert(at + k, ToQString(columns[static_cast<std::size_t>(k)].title));
    widths.insert(widths.begin() + at + k, columns[static_cast<std::size_t>(k)].width);
  }
  tree->setColumnCount(count + added);
  tree->setHeaderLabels(titles);
  for (int i = 0; i < tree->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = tree->topLevelItem(i);
    // Goes from the right so that no text is overwritten before it is moved. Two columns inserted
    // at 1 into A, B, C: cell 4 takes C, cell 3 takes B, then cells 1 and 2 are emptied.
    for (int col = count + added - 1; col >= at + added; --col) item->setText(col, item->text(col - added));
    for (int k = 0; k < added; ++k) item->setText(at + k, QString());
  }
  for (int i = 0; i < count + added; ++i) tree->setColumnWidth(i, widths[static_cast<std::size_t>(i)]);
}

}  // namespace

void AddColumn(std::int32_t control, std::int32_t position, std::u16string_view title,
               std::int32_t width) {
  ControlRecord* c = FindControl(control);
  if (c == nullptr || c->kind != ControlKind::ReportList) return;
  ProgrammaticChange quiet;
  QTreeWidget* tree = Tree(*c);
  const int count = tree->columnCount();
  // The position is brought into 0 to the count here, as InsertColumns relies on it; out of range
  // means behind the last column.
  InsertColumns(tree, position < 0 || position > count ? count : position, {{title, width}});
}

void AddColumns(std::int32_t control, const std::vector<ColumnSpec>& columns) {
  ControlRecord* c = FindControl(control);
  if (c == nullptr || c->kind != ControlKind::ReportList || columns.empty()) return;
  ProgrammaticChange quiet;
  QTreeWidget* tree = Tree(*c);
  // Passing the columns together rewrites the rows once, where a call of AddColumn for each would
  // do so every time.
  InsertColumns(tree, tree->columnCount(), columns);
}

std::int32_t GetColumnWidth(std::int32_t control, std::int32_t column) {
  ControlRecord* c = FindControl(control);
  if (c == nullptr || c->kind != ControlKind::ReportList) return 0;
  return column >= 0 && column < Tree(*c)->columnCount() ? Tree(*c)->columnWidth(column) : 0;
}

void SetScrollBarRange(std::int32_t control, std::int32_t min, std::int32_t max,
                       std::int32_t page) {
  ControlRecord* c = FindControl(control);
  if (c == nullptr || c->kind != ControlKind::ScrollBar) return;
  ProgrammaticChange quiet;
  auto* bar = As<QScrollBar>(*c);
  // A page is at least 1, which makes the last position equal to `max`.
  page = std::max(page, 1);
  // With 0 to 100 and a page of 10 the last position is 91, so the page shown there covers 91 to
  // 100. A page larger than the whole range leaves `min` as the one position.
  bar->setRange(min, std::max(min, max - page + 1));
  bar->setPageStep(page);
}

void SetDateValue(std::int32_t control, std::int64_t seconds) {
  ControlRecord* c = FindControl(control);
  if (c == nullptr || c->kind != ControlKind::DatePicker) return;
  ProgrammaticChange quiet;
  // A negative value means "no date". Without a check box that cannot be shown, so the picker
  // falls through to second 0, the start of 1970.
  if (seconds < 0 && DateCheckOf(*c) != nullptr) {
    SetDateEmpty(*c, true);
    return;
  }
  DateEditOf(*c)->setDateTime(QDateTime::fromSecsSinceEpoch(std::max<std::int64_t>(seconds, 0), Qt::UTC));
  // Ticks the box and enables the field again in case the picker was empty.
  SetDateEmpty(*c, false);
}

std::int64_t GetDateValue(std::int32_t control) {
  ControlRecord* c = FindControl(control);
  // -1 stands for a missing control, another kind and an empty date alike; SetDateValue takes it
  // back as "no date".
  if (c == nullptr || c->kind != ControlKind::DatePicker || c->dateEmpty) return -1;
  return DateEditOf(*c)->dateTime().toSecsSinceEpoch();
}

void SetControlPicture(std::int32_t control, std::int32_t picture) {
  ControlRecord* c = FindControl(control);
  if (c == nullptr || c->kind != ControlKind::PictureView) return;
  const QImage* image = detail::PictureImage(picture);
  // The record notes 0 when the number names no picture, and the view is cleared, so
  // GetControlState does not report a picture that is not shown.
  c->picture = image != nullptr ? picture : 0;
  As<QLabel>(*c)->setPixmap(image != nullptr ? QPixmap::fromImage(*image) : QPixmap());
}

void SetSurfaceCursor(std::int32_t surface, CursorShape shape) {
  ControlRecord* c = FindControl(surface);
  if (c == nullptr || c->kind != ControlKind::Surface) return;
  // Indexed by CursorShape, so the order must follow that enumeration, with CursorInvisible last;
  // a new shape needs its entry here and a new upper bound below.
  static constexpr Qt::CursorShape kShapes[] = {
      Qt::ArrowCursor,     Qt::CrossCursor,     Qt::IBeamCursor,    Qt::PointingHandCursor,
      Qt::BusyCursor,      Qt::ForbiddenCursor, Qt::SizeAllCursor,  Qt::SizeHorCursor,
      Qt::SizeVerCursor,   Qt::SizeFDiagCursor, Qt::SizeBDiagCursor, Qt::BlankCursor,
  };
  // A value outside the table becomes 0, the arrow, before it is used as an index or stored.
  const int index = shape >= 0 && shape <= CursorInvisible ? shape : 0;
  c->cursor = index;
  c->widget->setCursor(kShapes[index]);
}

CursorShape GetSurfaceCursor(std::int32_t surface) {
  ControlRecord* c = FindControl(surface);
  return c == nullptr ? CursorArrow : static_cast<CursorShape>(c->cursor);
}

// Returns a copy, so the caller's values do not change with later input; a missing control gives a
// default one.
SurfaceInput GetSurfaceInput(std::int32_t surface) {
  ControlRecord* c = FindControl(surface);
  return c == nullptr ? SurfaceInput{} : c->input;
}

}  // namespace platform
