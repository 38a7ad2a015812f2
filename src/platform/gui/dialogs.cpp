// The requesters behind one provider. The real ones are Qt's modal dialogs;
// the test harness swaps in scripted answers through `SetDialogProvider`.
//
// What must stay true:
// 1. One provider for the process, used on the user-interface thread only;
//    each of its members that is set answers its requester, the others fall
//    back to the Qt dialog, so a test may script one kind alone.
// 2. The provider is set or reset only between requesters, never from inside
//    one: the answer being given runs in the member it would replace.
// 3. Every Qt requester is application-modal and owned by the window that
//    has the focus (DialogOwner), so no other window takes input meanwhile.
// 4. A font choice that comes back unchanged from the dialog leaves the
//    caller's face as it was; a colour is 0xBBGGRR, -1 when cancelled.

#include "platform/gui/dialogs.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QMessageBox>
#include <QPushButton>

#include <cmath>

#include "platform/gui/fonts.h"
#include "platform/gui/gui_registry.h"

namespace platform {
namespace {

FontChoice ChoiceOf(const QFont& f) {
  FontChoice choice;
  choice.face = detail::FromQString(f.family());
  choice.points = f.pointSize() > 0 ? f.pointSize()
                                    : static_cast<std::int32_t>(std::lround(f.pixelSize() * 72.0 / 96.0));
  choice.style = (f.bold() ? FontBold : 0) | (f.italic() ? FontItalic : 0) |
                 (f.underline() ? FontUnderline : 0) | (f.strikeOut() ? FontStrikeOut : 0);
  return choice;
}

DialogProvider& Provider() {
  static DialogProvider provider;
  return provider;
}

MessageAnswer QtMessage(std::u16string_view title, std::u16string_view text,
                        MessageButtons buttons) {
  QMessageBox box(buttons == MessageButtons::YesNo ? QMessageBox::Question : QMessageBox::Information,
                  detail::ToQString(title), detail::ToQString(text),
                  buttons == MessageButtons::YesNo ? (QMessageBox::Yes | QMessageBox::No)
                                                   : QMessageBox::Ok,
                  detail::DialogOwner());
  box.setWindowModality(Qt::ApplicationModal);
  // The program speaks German whether or not Qt's translation is installed.
  if (QAbstractButton* b = box.button(QMessageBox::Ok)) b->setText(QStringLiteral("OK"));
  if (QAbstractButton* b = box.button(QMessageBox::Yes)) b->setText(QStringLiteral("&Ja"));
  if (QAbstractButton* b = box.button(QMessageBox::No)) b->setText(QStringLiteral("&Nein"));
  const int result = box.exec();
  if (buttons == MessageButtons::Ok) return MessageAnswer::Ok;
  return result == QMessageBox::Yes ? MessageAnswer::Yes : MessageAnswer::No;
}

// "Name|*.a;*.b|Other|*.*" becomes "Name (*.a *.b);;Other (*.*)".
QStringList QtFilters(std::u16string_view filter) {
  const QStringList parts = detail::ToQString(filter).split(QLatin1Char('|'));
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1].trimmed();
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    out << parts[i].trimmed() + QStringLiteral(" (") + patterns + QLatin1Char(')');
  }
  return out;
}

std::u16string QtOpenFile(std::u16string_view title, std::u16string_view defaultFile,
                          std::u16string_view filter, std::int32_t filterIndex) {
  QFileDialog dialog(detail::DialogOwner(), detail::ToQString(title));
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  const QStringList filters = QtFilters(filter);
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters.value(std::clamp<int>(filterIndex, 0, filters.size() - 1)));
  }
  const QString preset = detail::ToQString(defaultFile);
  if (!preset.isEmpty() && !preset.contains(QLatin1Char('*'))) dialog.selectFile(preset);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return detail::FromQString(dialog.selectedFiles().front());
}

// The dialog lists the installed families only. A face that is not
// installed (Arial on most X desktops) is shown as the family the font
// system draws it with, and an OK that leaves the dialog as it started keeps
// the face as it was: it never turns into the substitute's name.
bool QtChooseFont(FontChoice& font) {
  QFont preset(detail::ToQString(font.face));
  if (font.points > 0) preset.setPointSize(font.points);
  preset.setBold(font.style & FontBold);
  preset.setItalic(font.style & FontItalic);
  preset.setUnderline(font.style & FontUnderline);
  preset.setStrikeOut(font.style & FontStrikeOut);
  if (!QFontDatabase::hasFamily(preset.family())) preset.setFamily(QFontInfo(preset).family());
  QFontDialog dialog(detail::DialogOwner());
  dialog.setWindowTitle(QStringLiteral("Schriftart auswählen"));
  dialog.setCurrentFont(preset);
  const FontChoice shown = ChoiceOf(dialog.currentFont());
  if (dialog.exec() != QDialog::Accepted) return false;
  const FontChoice chosen = ChoiceOf(dialog.selectedFont());
  if (chosen != shown) font = chosen;
  return true;
}

std::int32_t QtChooseColor(std::int32_t color) {
  const QColor chosen =
      QColorDialog::getColor(detail::ToQColor(color), detail::DialogOwner(),
                             QStringLiteral("Farbe auswählen"));
  if (!chosen.isValid()) return -1;
  return chosen.red() | (chosen.green() << 8) | (chosen.blue() << 16);
}

}  // namespace

MessageAnswer MessageRequester(std::u16string_view title, std::u16string_view text,
                               MessageButtons buttons) {
  if (Provider().message) return Provider().message(title, text, buttons);
  return QtMessage(title, text, buttons);
}

std::u16string OpenFileRequester(std::u16string_view title, std::u16string_view defaultFile,
                                 std::u16string_view filter, std::int32_t filterIndex) {
  if (Provider().openFile) return Provider().openFile(title, defaultFile, filter, filterIndex);
  return QtOpenFile(title, defaultFile, filter, filterIndex);
}

bool FontRequester(FontChoice& font) {
  if (Provider().chooseFont) return Provider().chooseFont(font);
  return QtChooseFont(font);
}

std::int32_t ColorRequester(std::int32_t color) {
  if (Provider().chooseColor) return Provider().chooseColor(color);
  return QtChooseColor(color);
}

void SetDialogProvider(DialogProvider provider) { Provider() = std::move(provider); }

void ResetDialogProvider() { Provider() = DialogProvider{}; }

}  // namespace platform
