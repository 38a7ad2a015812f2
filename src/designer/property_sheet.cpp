// The property sheet: filling the grid from an element's or the form's
// properties, and taking edits back, with the dialogs of fonts, colours,
// pictures and column widths.
//
// What must stay true (besides the rules of property_sheet.h):
// 1. A cached field list is the list of the record source cached beside it
//    (`formFields` of `formSource`, `elementFields` of `elementSource`): a
//    source is opened again only when its text changes, and a list is never
//    kept for another source.
// 2. `subformName` names the subform whose source `elementSource` is, and is
//    cleared as soon as an element names a source of its own.
// 3. `refillPending` is set only while the grid's own event handling or
//    editor runs; the first refill that can run clears it.

#include "designer/property_sheet.h"

#include "designer/canvas_editing.h"

#include <algorithm>
#include <vector>

#include "designer/column_widths.h"
#include "designer/element_types.h"
#include "designer/form_table_columns.h"
#include "designer/name_lists.h"
#include "engine/database.h"
#include "engine/record/field_access.h"
#include "engine/record/recordset.h"
#include "grid/grid.h"
#include "grid/grid_data.h"
#include "grid/grid_record.h"
#include "platform/core/case_map.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/events.h"
#include "platform/gui/pictures.h"
#include "platform/gui/windows.h"
#include "query/statements/open_query.h"
#include "values/base56.h"
#include "values/format_value.h"
#include "values/like_pattern.h"
#include "values/number_text.h"
#include "values/property_string.h"

namespace {

constexpr std::int32_t SheetRows = 300;
constexpr std::int32_t SheetColumns = 3;
constexpr std::int32_t ButtonBackColor = 0xC0C0C0;

// Caches of field lists, kept for the whole run so that a record source is
// opened only when its text changes.
struct FieldCaches {
  std::u16string formSource;
  std::u16string formFields;
  std::u16string subformName;
  std::u16string elementSource;
  std::u16string elementFields;
  bool refillPending = false;
};
FieldCaches& Caches() {
  static FieldCaches caches;
  return caches;
}

std::vector<std::u16string> SplitFields(std::u16string_view text, char16_t separator) {
  std::vector<std::u16string> fields;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i)
    if (i == text.size() || text[i] == separator) {
      fields.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
  return fields;
}

std::int32_t KindOf(const DesignerState& state, std::u16string_view key) {
  return static_cast<std::int32_t>(ParseIntegerText(GetProperty(state.keyToKind, key)));
}

std::int32_t PlaceOf(const DesignerState& state, const FormElement* element) {
  for (std::size_t i = 0; i < state.elements.size(); ++i)
    if (&state.elements[i] == element) return static_cast<std::int32_t>(i);
  return -1;
}

// The names of the user's tables (kind 0) and of the saved queries.
std::u16string SourceNames(const Database& db) {
  std::u16string names;
  for (const CatalogEntry& t : db.table.tables)
    if (t.kind == 0) names += t.name + u";";
  for (const CatalogEntry& q : db.table.savedQueries) names += q.name + u";";
  return names;
}

// The RS of the first stored form whose NAME matches `name` as a LIKE
// pattern; `name` itself when there is none.
std::u16string SubformSource(Database& db, const std::u16string& name) {
  Recordset* rs = OpenQuery(db, SysFormsName, u"", 0, 0);
  if (rs == nullptr) return name;
  LikePattern pattern;
  CompileLikePattern(name, pattern);
  std::u16string source = name;
  for (MoveFirst(rs); rs->endFlag == 0 && rs->cursor != 0; MoveNext(*rs)) {
    FieldValue typ;
    const std::u16string typText = GetFieldValueByName(*rs, u"TYP", typ);
    if (typ.state != StatusPresent || ParseIntegerText(FormatValue(typ, typText, u"")) != FormRowType)
      continue;
    FieldValue stored;
    if (MatchCompiledLike(GetFieldValueByName(*rs, u"NAME", stored), pattern) != 1) continue;
    FieldValue attributes;
    source = GetProperty(GetFieldValueByName(*rs, u"ATTRIBUTES", attributes), u"RS");
    break;
  }
  CloseRecordset(rs);
  return source;
}

// The field list of the displayed element's own record source; empty when
// it has none. The caches belong to the last element that had a source, so
// an element without one never sees that element's fields.
std::u16string ElementFields(DesignerState& state, std::u16string_view values) {
  FieldCaches& caches = Caches();
  std::u16string source = GetProperty(values, u"RS");
  if (!source.empty()) caches.subformName.clear();
  if (source.empty()) {
    const std::u16string name = GetProperty(values, u"SUBNAME");
    if (!name.empty()) {
      if (name == caches.subformName) {
        source = caches.elementSource;
      } else {
        caches.subformName = name;
        caches.elementSource.clear();
        caches.elementFields.clear();
        source = state.database != nullptr ? SubformSource(*state.database, name) : name;
      }
    }
  }
  if (source.empty()) return u"";
  if (source != caches.elementSource) {
    caches.elementFields =
        state.database != nullptr ? ListQueryFields(*state.database, source) : u"";
    caches.elementSource = source;
  }
  return caches.elementFields;
}

// A drop-down of the items; with no items the cell stays a plain text cell:
// an empty list offers nothing to choose, and closing it would write an
// empty text over the stored value.
void ComboStyle(std::u16string_view items) {
  if (items.empty()) return;
  SetStyleCellType(PropertyGrid, CellComboList);
  SetStyleItems(PropertyGrid, items, u";");
}

std::u16string Hex(std::int64_t number, std::size_t digits) {
  static constexpr char16_t Digits[] = u"0123456789ABCDEF";
  std::u16string text;
  auto n = static_cast<std::uint64_t>(number);
  do {
    text.insert(text.begin(), Digits[n & 15]);
    n >>= 4;
  } while (n != 0);
  while (text.size() < digits) text.insert(text.begin(), u'0');
  return text;
}

bool IsGeometryKey(std::u16string_view key, std::u16string_view name) {
  return platform::EqualsIgnoreCase(key, name);
}

// Moves the selected element directly before the element at place p.
// Result: its place afterwards.
std::int32_t MoveInDrawingOrder(DesignerState& state, std::int32_t p) {
  const std::int32_t current = PlaceOf(state, state.selected);
  const auto count = static_cast<std::int32_t>(state.elements.size());
  if (current < 0 || p < 0 || p >= count || p == current) return current;
  FormElement moving = std::move(state.elements[static_cast<std::size_t>(current)]);
  state.elements.erase(state.elements.begin() + current);
  const std::int32_t target = p > current ? p - 1 : p;
  state.elements.insert(state.elements.begin() + target, std::move(moving));
  state.selected = &state.elements[static_cast<std::size_t>(target)];
  return target;
}

}  // namespace

std::u16string GetChoiceLabel(std::u16string_view choices, std::u16string_view key,
                              std::int32_t value) {
  const std::vector<std::u16string> f = SplitFields(GetProperty(choices, key), u';');
  if (f.empty()) return u"";
  const auto n = static_cast<std::size_t>(std::max<std::int64_t>(ParseIntegerText(f[0]), 0));
  std::size_t place = 0;
  for (std::size_t i = 1; i <= n && i < f.size(); ++i)
    if (ParseIntegerText(f[i]) == value && !f[i].empty()) place = i;
  if (place == 0 || n + place >= f.size()) return u"";
  return f[n + place];
}

std::u16string GetChoiceLabels(std::u16string_view choices, std::u16string_view key) {
  const std::vector<std::u16string> f = SplitFields(GetProperty(choices, key), u';');
  if (f.empty()) return u"";
  const auto n = static_cast<std::size_t>(std::max<std::int64_t>(ParseIntegerText(f[0]), 0));
  std::u16string labels;
  for (std::size_t i = n + 1; i <= 2 * n && i < f.size(); ++i) labels += f[i] + u";";
  return labels;
}

std::u16string DecodeColumnWidths(std::u16string_view code) {
  std::u16string padded(code);
  while (padded.size() % 4 != 0) padded += u'!';
  std::u16string text;
  for (std::size_t i = 0; i < padded.size(); i += 4)
    text += FormatIntegerText(DecodeBase56(std::u16string_view(padded).substr(i, 4))) + u";";
  return text;
}

std::u16string EncodeColumnWidths(std::u16string_view text) {
  std::u16string code;
  for (const std::u16string& field : SplitFields(text, u';')) {
    if (field.empty()) break;
    code += EncodeBase56(static_cast<std::int32_t>(ParseIntegerText(field)), 4);
  }
  return code;
}

namespace {

// The value cell of one row as its kind edits it: a list to choose from, or
// a button for a requester; `value` becomes the text the cell shows.
void StyleValueCell(DesignerState& state, std::int32_t row, const std::u16string& key, std::int32_t kind,
                    const std::u16string& values, std::u16string& value) {
  using namespace platform;
  FieldCaches& caches = Caches();
  switch (kind) {
    case KindChoice:
      value = GetChoiceLabel(state.keyToChoices, key,
                             static_cast<std::int32_t>(ParseIntegerText(value)));
      ComboStyle(GetChoiceLabels(state.keyToChoices, key));
      break;
    case KindFont:
    case KindColor:
    case KindPicture:
    case KindColumnWidths:
      AddCellStyle(PropertyGrid, row, 3);
      SetStyleCellType(PropertyGrid, CellButton);
      SetStyleBackColor(PropertyGrid, ButtonBackColor);
      SetStyleEditable(PropertyGrid, 1);
      SetCellText(PropertyGrid, row, 3, u">");
      if (kind == KindColumnWidths && !value.empty()) value = DecodeColumnWidths(value);
      break;
    case KindMacroName: ComboStyle(state.macroList); break;
    case KindFormName: ComboStyle(state.formList); break;
    case KindRecordField: {
      const std::u16string source = GetProperty(state.formAttributes, u"RS");
      if (source != caches.formSource) {
        caches.formSource = source;
        caches.formFields =
            state.database != nullptr ? ListQueryFields(*state.database, source) : u"";
      }
      ComboStyle(caches.formFields);
      break;
    }
    case KindSourceField: ComboStyle(ElementFields(state, values)); break;
    case KindRecordSource:
      if (state.database != nullptr) ComboStyle(SourceNames(*state.database));
      break;
    default: break;
  }
}

// The sheet's grid made anew, its header and the column widths it had.
// False where no grid could be made.
bool RecreateSheetGrid(DesignerState& state) {
  using namespace platform;
  std::int32_t widths[SheetColumns + 1] = {1, 200, 180, 20};
  if (FindGrid(PropertyGrid) != nullptr)
    for (std::int32_t c = 1; c <= SheetColumns; ++c)
      widths[c] = GetGridAttribute(PropertyGrid, GridAttribute::ColumnWidth, c);
  FreeGrid(PropertyGrid);
  if (CreateGrid(state.propertyWindow, PropertyGrid, 0, 0, WindowWidth(state.propertyWindow),
                 WindowHeight(state.propertyWindow), SheetRows, SheetColumns, true,
                 false) == 0)
    return false;
  SuspendGridRedraw(PropertyGrid);
  // A new grid's scroll bars have no size until the grid is sized.
  ResizeGrid(PropertyGrid, 0, 0, WindowWidth(state.propertyWindow),
             WindowHeight(state.propertyWindow));
  SetCellText(PropertyGrid, 0, 1, u"ATTRIBUT");
  SetCellText(PropertyGrid, 0, 2, u"Wert");
  SetCellText(PropertyGrid, 0, 3, u"");
  for (std::int32_t c = 0; c <= SheetColumns; ++c) SetColumnWidth(PropertyGrid, c, widths[c]);
  return true;
}

}  // namespace

std::int32_t FillPropertyGrid(DesignerState& state) {
  using namespace platform;
  FieldCaches& caches = Caches();
  // A refill from a handler that runs inside the grid's own event handling
  // or editor would free the grid under it: it waits for the editor.
  if (GridData* busy = FindGrid(PropertyGrid); busy != nullptr && busy->editing > 0) {
    caches.refillPending = true;
    return 0;
  }
  caches.refillPending = false;
  // The lists are read when the sheet first needs them: read at the start as
  // well, they would only be read again here, the start's own locks having
  // made the change test report a change.
  const bool changed = state.database != nullptr && HasDatabaseChanged(*state.database) != 0;
  if (state.database != nullptr && (changed || !state.nameListsRead)) {
    state.macroList = ListMacroEntries(*state.database);
    state.formList = ListFormNames(*state.database);
    state.nameListsRead = true;
  }
  if (!RecreateSheetGrid(state)) return 0;

  std::u16string keys;
  std::u16string values;
  if (state.selected != nullptr) {
    state.selected->attributes = SetProperty(state.selected->attributes, u"Zorder", u"");
    keys = state.selected->propertyList + u"|Zorder";
    values = SetProperty(state.selected->attributes, u"Zorder",
                         FormatIntegerText(PlaceOf(state, state.selected)));
  } else {
    keys = state.formPropertyList;
    values = state.formAttributes;
  }
  keys += u"|";

  std::int32_t row = 0;
  std::u16string key;
  for (char16_t ch : keys) {
    if (ch != u'|') {
      key += ch;
      continue;
    }
    if (++row > SheetRows) break;
    const std::u16string label = GetProperty(state.keyToLabel, key);
    SetCellText(PropertyGrid, row, 1, label.empty() ? u"[" + key + u"]" : label);
    std::u16string value = GetProperty(values, key);
    const std::int32_t kind = KindOf(state, key);
    AddCellStyle(PropertyGrid, row, 2);
    SetStyleEditable(PropertyGrid, 1);
    StyleValueCell(state, row, key, kind, values, value);
    SetCellText(PropertyGrid, row, 2, value);
    key.clear();
  }
  RefreshElementList();
  ResumeGridRedraw(PropertyGrid);
  return 0;
}

std::int32_t RunDeferredPropertyRefill(DesignerState& state) {
  if (!Caches().refillPending) return 0;
  if (GridData* busy = FindGrid(PropertyGrid); busy != nullptr && busy->editing > 0) return 0;
  FillPropertyGrid(state);
  return 1;
}

namespace {

// The font requester opened on a stored font text; the text of the font
// chosen, or the stored one where the choice changed nothing.
std::u16string ChooseFont(const std::u16string& value) {
  using namespace platform;
  FontChoice font;
  font.face = value.size() > 8 ? value.substr(8) : u"";
  font.points = static_cast<std::int32_t>(ParseIntegerText(value.substr(0, 3)));
  font.style = static_cast<std::int32_t>(
      ParseIntegerText(value.size() > 3 ? value.substr(3, 5) : u""));
  // An OK without a change keeps the stored text as it stands.
  const FontChoice before = font;
  if (FontRequester(font) && font != before)
    return u"$" + Hex(font.points, 2) + u"$" + Hex(font.style, 4) + font.face;
  return value;
}

// The stored value of the choice a label names; a text that names no
// choice keeps the value stored in `attributes`.
std::u16string ChoiceValue(const DesignerState& state, const std::u16string& key, const std::u16string& value,
                           const std::u16string& attributes) {
  const std::vector<std::u16string> labels =
      SplitFields(GetChoiceLabels(state.keyToChoices, key), u';');
  const std::vector<std::u16string> f = SplitFields(GetProperty(state.keyToChoices, key), u';');
  for (std::size_t i = 0; i + 1 < labels.size(); ++i)
    if (platform::EqualsIgnoreCase(labels[i], value) && i + 1 < f.size()) return f[i + 1];
  return GetProperty(attributes, key);
}

// An element's property set, its place and size following the geometry keys.
void StoreElementProperty(DesignerState& state, FormElement& target, const std::u16string& key,
                          const std::u16string& value) {
  if (!key.empty()) target.attributes = SetProperty(target.attributes, key, value);
  const auto number = static_cast<std::int32_t>(ParseIntegerText(value));
  bool geometry = true;
  if (IsGeometryKey(key, u"X")) target.x = number;
  else if (IsGeometryKey(key, u"Y")) target.y = number;
  else if (IsGeometryKey(key, u"W")) target.width = number;
  else if (IsGeometryKey(key, u"H")) target.height = number;
  else geometry = false;
  if (geometry && &target == state.selected) BuildSelectionHandles(state);
  FreeElementPreview(target);
}

// The form's property set; the form window follows its place, size and caption.
void StoreFormProperty(DesignerState& state, const std::u16string& key, const std::u16string& value) {
  using namespace platform;
  if (!key.empty()) state.formAttributes = SetProperty(state.formAttributes, key, value);
  if (GetProperty(state.formAttributes, u"CAPTION").empty() && EqualsIgnoreCase(key, u"NAME"))
    state.formAttributes = SetProperty(state.formAttributes, u"CAPTION", value);
  const std::u16string& f = state.formAttributes;
  ResizeWindow(state.formWindow, static_cast<std::int32_t>(ParseIntegerText(GetProperty(f, u"X"))),
               static_cast<std::int32_t>(ParseIntegerText(GetProperty(f, u"Y"))),
               static_cast<std::int32_t>(ParseIntegerText(GetProperty(f, u"W"))),
               static_cast<std::int32_t>(ParseIntegerText(GetProperty(f, u"H"))));
  SetWindowTitle(state.formWindow, GetProperty(f, u"CAPTION"));
}

}  // namespace

std::int32_t ApplyPropertyEdit(DesignerState& state, std::int32_t mode) {
  using namespace platform;
  const std::int32_t row = GetGridAttribute(
      PropertyGrid, mode == 0 ? GridAttribute::ChangedRow : GridAttribute::ButtonRow, 0);
  if (row <= 0) return 0;
  const std::u16string label = GetCellText(PropertyGrid, row, 1);
  const std::u16string key = label.empty() ? u"" : GetProperty(state.labelToKey, label);
  std::u16string value = GetCellText(PropertyGrid, row, 2);
  const std::int32_t kind = KindOf(state, key);

  // The element the edit belongs to, taken before any wait: a handler that
  // runs in a dialog's wait may select another element or delete this one.
  FormElement* target = state.selected;
  const std::int32_t targetPlace = PlaceOf(state, target);
  const std::u16string targetAttributes = target != nullptr ? target->attributes : u"";
  const bool forForm = target == nullptr;
  auto targetStillThere = [&] {
    return targetPlace >= 0 && static_cast<std::size_t>(targetPlace) < state.elements.size() &&
           &state.elements[static_cast<std::size_t>(targetPlace)] == target &&
           target->attributes == targetAttributes;
  };

  switch (kind) {
    case KindColumnWidths:
      if (mode == 1 && target != nullptr) {
        const std::u16string edited = EditColumnWidths(state, targetAttributes);
        value = edited.empty() ? EncodeColumnWidths(value) : edited;
      } else {
        value = EncodeColumnWidths(value);
      }
      break;
    case KindFont:
      if (mode == 1) value = ChooseFont(value);
      break;
    case KindPicture: {
      const std::u16string path = OpenFileRequester(u"Bild Laden", u"*.*", u"Bild | *.bmp;*.JPG;*.PNG");
      if (path.empty()) break;
      // A file that is no picture keeps the picture the element has, as a
      // cancel does: chosen by mistake, it must not take away what was there.
      if (const std::int32_t picture = LoadPicture(AnyId, path); picture != 0)
        value = FormatIntegerText(picture);
      else
        MessageRequester(u"Fehler", u"Die Datei enthält kein lesbares Bild.");
      break;
    }
    case KindColor:
      if (mode == 1) {
        const std::int32_t color =
            ColorRequester(static_cast<std::int32_t>(ParseIntegerText(value)));
        if (color >= 0) value = u"$" + Hex(color, 1);
      }
      break;
    case KindChoice:
      value = ChoiceValue(state, key, value, forForm ? state.formAttributes : targetAttributes);
      break;
    case KindDrawingOrder:
      if (target != nullptr)
        value = FormatIntegerText(
            MoveInDrawingOrder(state, static_cast<std::int32_t>(ParseIntegerText(value))));
      target = state.selected;
      break;
    default: break;
  }

  if (!forForm) {
    // Dropped when the element went away or changed during a wait.
    if (kind == KindDrawingOrder || targetStillThere()) StoreElementProperty(state, *target, key, value);
  } else if (state.selected == nullptr) {
    StoreFormProperty(state, key, value);
  }
  FillPropertyGrid(state);
  PostEvent(RedrawFormEvent, 0, 0);
  return 0;
}
