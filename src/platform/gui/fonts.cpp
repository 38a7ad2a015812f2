// The font store: font numbers and the Qt fonts behind them. Sizes are
// points at 96 pixels per inch, the resolution the system's layouts assume,
// so a font has the same pixel height on every screen.
//
// What must stay true:
// 1. A font number names one record, made by LoadFont and dropped by
//    FreeFont or at shutdown; a number the program chose (above 0) replaces
//    the record it named, -1 takes the next free number from 1,000,000 on.
// 2. A record's Qt font is made from its face, size and style when it is
//    loaded and never changed after: what FontFace, FontSize and FontStyle
//    answer is what it draws with.
// 3. A size is between 1 and 1,000 points; its pixel height is points at
//    96 pixels per inch.
// 4. The face substitutes are installed once, before the first font is made,
//    and the list of installed families is read once, with the application
//    running.
// 5. The store is used on the user-interface thread only.

#include "platform/gui/fonts.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>

#include <cassert>
#include <cmath>
#include <map>

#include "platform/gui/gui_registry.h"

namespace platform {
namespace {

struct FontRecord {
  QFont font;
  std::u16string face;
  std::int32_t points = 0;
  std::int32_t style = 0;
};

struct FontStore {
  std::map<std::int32_t, FontRecord> fonts;
  std::int32_t next = 1000000;
};

FontStore& Store() {
  static FontStore store;
  return store;
}

// Faces that forms name, and the faces with the same metrics that the
// program installs (fonts-liberation), used where the named face is missing,
// so that widths and wrapping come out as the forms were laid out.
struct FaceSubstitute {
  const char* face;
  const char* substitute;
};
constexpr FaceSubstitute kFaceSubstitutes[] = {
    {"Arial", "Liberation Sans"},
    {"Times New Roman", "Liberation Serif"},
    {"Courier New", "Liberation Mono"},
};

void InstallFaceSubstitutes() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (const FaceSubstitute& s : kFaceSubstitutes)
    QFont::insertSubstitution(QString::fromLatin1(s.face), QString::fromLatin1(s.substitute));
}

// The family a face is drawn with: the face itself where it is installed,
// else its substitute where that is installed. Qt comes to the substitute
// for a missing face too (the font system names it first for the face), but
// only through the font system's fallback list for the name as the caller
// spelled it ("arial" and "Arial" are two) and a second list for the family
// it finds there: these lists are the dearest part of the first text drawn
// in a font. Naming the installed family asks for no list until a character
// is missing from it.
QString DrawnFamily(std::u16string_view face) {
  const QString named = detail::ToQString(face);
  // The families are known only with the application running; they do not
  // change while it runs.
  if (QGuiApplication::instance() == nullptr) return named;
  static const QStringList installed = QFontDatabase::families();
  if (installed.contains(named, Qt::CaseInsensitive)) return named;
  for (const FaceSubstitute& s : kFaceSubstitutes) {
    if (named.compare(QLatin1String(s.face), Qt::CaseInsensitive) != 0) continue;
    const QString substitute = QString::fromLatin1(s.substitute);
    if (installed.contains(substitute, Qt::CaseInsensitive)) return substitute;
  }
  return named;
}

}  // namespace

std::int32_t LoadFont(std::int32_t id, std::u16string_view face, std::int32_t points,
                      std::int32_t style) {
  if (points <= 0 || points > 1000) return 0;
  if (id == -1) {
    while (Store().fonts.count(Store().next) != 0) ++Store().next;
    id = Store().next++;
  } else if (id <= 0) {
    return 0;
  }
  assert(id > 0 && "a font is kept under a number above 0");
  InstallFaceSubstitutes();
  FontRecord r;
  r.font = QFont(DrawnFamily(face));
  r.font.setPixelSize(static_cast<int>(std::lround(points * 96.0 / 72.0)));
  r.font.setBold(style & FontBold);
  r.font.setItalic(style & FontItalic);
  r.font.setUnderline(style & FontUnderline);
  r.font.setStrikeOut(style & FontStrikeOut);
  r.face = std::u16string(face);
  r.points = points;
  r.style = style;
  Store().fonts[id] = std::move(r);
  return id;
}

void FreeFont(std::int32_t font) { Store().fonts.erase(font); }

bool IsFont(std::int32_t font) { return Store().fonts.count(font) != 0; }

std::u16string FontFace(std::int32_t font) {
  auto it = Store().fonts.find(font);
  return it == Store().fonts.end() ? std::u16string() : it->second.face;
}

std::int32_t FontSize(std::int32_t font) {
  auto it = Store().fonts.find(font);
  return it == Store().fonts.end() ? 0 : it->second.points;
}

std::int32_t FontStyle(std::int32_t font) {
  auto it = Store().fonts.find(font);
  return it == Store().fonts.end() ? 0 : it->second.style;
}

namespace detail {

const QFont* FontOf(std::int32_t font) {
  auto it = Store().fonts.find(font);
  return it == Store().fonts.end() ? nullptr : &it->second.font;
}

void FreeAllFonts() { Store().fonts.clear(); }

}  // namespace detail
}  // namespace platform
