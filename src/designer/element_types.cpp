// The element-type table and the property-description table, and their
// reading into the designer's lists and maps at start.
//
// The tables below are laid out as the designer's vocabulary is described:
// one line per entry, in the order they are read. Keys appear in the case
// the entry gives them ("enabled", "Enabled", "FitI"); every reader compares
// them without regard to case.

#include "designer/element_types.h"

#include <unordered_map>

#include "platform/core/case_map.h"
#include "platform/gui/controls.h"
#include "values/number_text.h"
#include "values/property_string.h"

namespace {

// name, id, default properties, properties shown in the property sheet.
constexpr ElementTypeEntry kElementTypes[] = {
    {u"Bezeichnungsfeld", ElementTypeId(ElementType::Label),
     u"X|0|Y|0|W|80|H|30|FC|$FFFFFF|BG|$A0A0A0|FONT|$0C$0000ARIAL|CAPTION|TEXT|NAME|Bezeichnungsfeld",
     u"X|Y|W|H|FC|BG|FONT|NAME|CAPTION|ALIGN|OUTLINE|TAG"},
    {u"Tableview", ElementTypeId(ElementType::TableView),
     u"X|0|Y|0|W|140|H|140|FC|$000000|BG|$FFFFFF|FONT|$0C$0000ARIAL",
     u"X|Y|W|H|FC|BG|FONT|NAME|RFIELD|BFIELD|VFIELD|RS|WIDTHS|TAG"},
    {u"SubForm", ElementTypeId(ElementType::SubForm),
     u"X|0|Y|0|W|140|H|140|BG|$A0A0A0|RAND|0|EDIT|1|ADDNEW|1",
     u"X|Y|W|H|NAME|SUBNAME|RFIELD|BFIELD|VFIELD|EDIT|ADDNEW|RAND|TAG"},
    {u"ComboFeld", ElementTypeId(ElementType::ComboField),
     u"X|0|Y|0|W|90|H|40|FONT|$0C$0000ARIAL",
     u"X|Y|W|H|FONT|NAME|RFIELD|VALUES|FIELDS|RS|BFIELD|BFIELDRS|AA|enabled|MACRO|TAG"},
    {u"Editfeld", ElementTypeId(ElementType::EditField),
     u"X|0|Y|0|W|80|H|30|FC|$FFFFFF|BG|$A0A0A0|FONT|$0C$0000ARIAL|ENABLED|1|OUTLINE|1",
     u"X|Y|W|H|FC|BG|FONT|OUTLINE|NAME|RFIELD|Enabled|FORMAT|MACRO|TAG"},
    {u"Editorfeld", ElementTypeId(ElementType::EditorField),
     u"X|0|Y|0|W|80|H|30|FC|$FFFFFF|BG|$A0A0A0|FONT|$0C$0000ARIAL|ENABLED|1|WW|1",
     u"X|Y|W|H|FC|BG|FONT|NAME|RFIELD|WW|Enabled|TAG"},
    {u"Button", ElementTypeId(ElementType::Button),
     u"X|0|Y|0|W|60|H|40|FONT|$0C$0000ARIAL|CAPTION|BUTTON|ALIGN|1",
     u"X|Y|W|H|FONT|NAME|CAPTION|ALIGN|MACRO|TAG"},
    {u"ImageButton", ElementTypeId(ElementType::ImageButton),
     u"X|0|Y|0|W|60|H|40|FIT|1|NAME|IMAGEBUTTON",
     u"X|Y|W|H|NAME|IMG|MACRO|RAND|TAG"},
    {u"ButtonToggle", ElementTypeId(ElementType::ToggleButton),
     u"X|0|Y|0|W|60|H|40|FONT|$0C$0000ARIAL|CAPTION|ToggleButton|NAME|ToggleButton|ALIGN|1",
     u"X|Y|W|H|FONT|NAME|CAPTION|ALIGN|MACRO|RFIELD|DVALUE|TAG"},
    {u"CheckBox", ElementTypeId(ElementType::CheckBox),
     u"X|0|Y|0|W|60|H|40|FONT|$0C$0000ARIAL|CAPTION|CheckBox|NAME|CheckBox",
     u"X|Y|W|H|FONT|NAME|CAPTION|ALIGN|MACRO|RFIELD|DVALUE|MACRO|TAG"},  // MACRO twice
    {u"DatumsFeld", ElementTypeId(ElementType::DateField),
     u"X|0|Y|0|W|80|H|30|FC|$FFFFFF|BG|$A0A0A0|TFC|$FFFFFF|TBG|$A0A0A0|Name|Datumsfeld",
     u"X|Y|W|H|FC|BG|TFC|TBG|GDC|NAME|MASK|RFIELD|ZA|MACRO|TAG"},
    {u"BildRecordExternData", ElementTypeId(ElementType::PictureField),
     u"X|0|Y|0|W|60|H|40|NAME|BildRecordField|FC|$FFFFFF|BG|$A0A0A0|FITI|2|EDIT|1|OPENEXT|1|SHOWIMG|1|FITIMAGEONLOAD|1",
     u"X|Y|W|H|FC|BG|FONT|NAME|RFIELD|FITI|EDIT|OPENEXT|SHOWIMG|FITIMAGEONLOAD|WAIT|TAG"},
    {u"Suchfeld", ElementTypeId(ElementType::SearchField),
     u"X|0|Y|0|W|90|H|40|FONT|$0C$0000ARIAL|FIELDS|2",
     u"X|Y|W|H|FONT|NAME|RFIELD|VALUES|RS|BFIELD|BFIELDRS|FIELDS|enabled|MACRO|SDROP|TAG"},
    {u"FORM", ElementTypeId(ElementType::Form),
     u"W|460|H|140|BG|$A0A0A0|CAPTION|FORM|EDIT|1|ADDNEW|1",
     u"W|H|BG|NAME|RS|CAPTION|EDIT|ADDNEW|MOPEN|MCLOSE|MADDNEW|MSHOW|MBEFORESAVE|ARS|TAG"},
};

// key, label, kind; a choice property goes on with its count, its stored
// values and the label of each value.
constexpr PropertyDescription kPropertyDescriptions[] = {
    {u"SDROP", u"Zeige Liste bei weniger als", KindNumber},
    {u"WIDTHS", u"Spaltenbreiten", KindColumnWidths},
    {u"WAIT", u"Aktualsiere Externe Daten", KindChoice, 2, {0, 1}, {u"Nein", u"Ja"}},
    {u"OPENEXT", u"Daten extern öffnen", KindChoice, 2, {0, 1}, {u"Nein", u"Ja"}},
    {u"SHOWIMG", u"Bilder Anzeigen", KindChoice, 2, {0, 1}, {u"Nein", u"Ja"}},
    {u"KONTEXT", u"KontextMenü anzeigen", KindChoice, 2, {0, 1}, {u"Nein", u"Ja"}},
    {u"FITIMAGEONLOAD", u"Bildgröße für interne Speicherung anpassen", KindChoice, 2, {0, 1}, {u"Nein", u"Ja"}},
    {u"MOPEN", u"Macro beim Öffnen", KindMacroName},
    {u"MCLOSE", u"Macro beim Schliessen", KindMacroName},
    {u"MADDNEW", u"Macro beim Anfügen", KindMacroName},
    {u"MSHOW", u"Macro nach Datensatzwechsel", KindMacroName},
    {u"MBEFORESAVE", u"Macro vor Datensatzspeichern", KindMacroName},
    {u"ARS", u"AutoReSize", KindChoice, 2, {0, 1}, {u"Nein", u"Ja"}},
    {u"FIELDS", u"Ein oder Zweispaltig", KindChoice, 2, {1, 2}, {u"Einspaltig", u"Zweispaltig"}},
    {u"BFIELDRS", u"Welche Feld soll angezeigt werden", KindSourceField},
    {u"TAG", u"MARKE", KindText},
    {u"MASK", u"Datumsmaske", KindChoice, 4, {1, 2, 3, 4}, {u"DD.MM.YYYY HH:II", u"DD.MM.YYYY", u"HH:II", u"DD.MM.YY"}},
    {u"RAND", u"RandArt", KindChoice, 3, {1, 2, 3}, {u"Flach", u"Erhöht", u"Vertieft"}},
    {u"AA", u"AutoAdd (bei RS)", KindChoice, 2, {0, 1}, {u"Aus", u"Ein"}},
    {u"FORMAT", u"Format", KindText},
    {u"BG", u"Hintergrundfarbe", KindColor},
    {u"FC", u"Schriftfarbe", KindColor},
    {u"TBG", u"Titelhintergrundfarbe", KindColor},
    {u"TFC", u"Titelschriftfarbe", KindColor},
    {u"GDC", u"andere Tage", KindColor},
    {u"ZA", u"Leer Erlaubt", KindChoice, 2, {0, 1}, {u"Nein", u"Ja"}},
    {u"EDIT", u"Editieren erlaubt", KindChoice, 2, {0, 1}, {u"Nein", u"Ja"}},
    {u"ADDNEW", u"Anfügen erlaubt", KindChoice, 2, {0, 1}, {u"Nein", u"Ja"}},
    {u"DVALUE", u"Standard", KindChoice, 2, {0, 1}, {u"0", u"1"}},
    {u"Fit", u"Anpassen", KindChoice, 2, {0, 1}, {u"Nein", u"Ja"}},
    {u"FitI", u"Anpassen", KindChoice, 3, {0, 1, 2}, {u"Nein", u"Stretch", u"Optimal"}},
    {u"SUBNAME", u"FormularName", KindFormName},
    {u"IFIELD", u"Feld vom Element", KindElementField},
    {u"ACTION", u"Ereignis", KindChoice, 2, {1, 2}, {u"Formular Schliessen", u"Ausführen Macro"}},
    {u"MACRO", u"Macro", KindMacroName},
    {u"ARGS", u"Parameter", KindText},
    {u"ALIGN", u"Ausrichtung", KindChoice, 3, {0, 1, 2}, {u"Links", u"Mitte", u"Rechts"}},
    {u"NAME", u"Name", KindText},
    {u"X", u"X", KindNumber},
    {u"Y", u"Y", KindNumber},
    {u"W", u"Breite", KindNumber},
    {u"H", u"Höhe", KindNumber},
    {u"Zorder", u"Reihenfolge", KindDrawingOrder},
    {u"FONT", u"Schriftart", KindFont},
    {u"CAPTION", u"Beschriftung", KindText},
    {u"OUTLINE", u"Rahmenart", KindChoice, 2, {0, 1}, {u"Flach", u"Vertieft"}},
    {u"VISIBLE", u"Sichtbar", KindChoice, 2, {0, 1}, {u"Nein", u"Ja"}},
    {u"IMG", u"Bild", KindPicture},
    {u"Enabled", u"Aktiv", KindChoice, 2, {0, 1}, {u"Nein", u"Ja"}},
    {u"RFIELD", u"Recordfield", KindRecordField},
    {u"BFIELD", u"Gebundenes Feld", KindSourceField},
    {u"VFIELD", u"Feld für Value", KindSourceField},
    {u"DefaultValue", u"Standardwert", KindText},
    {u"Editable", u"Editierbar", KindChoice, 2, {0, 1}, {u"Nein", u"Ja"}},
    {u"VALUE", u"Wert", KindText},
    {u"Values", u"Werte", KindValueList},
    {u"RS", u"Datensatzquelle", KindRecordSource},
    {u"WW", u"Zeilenumbruch", KindChoice, 2, {0, 1}, {u"Nein", u"Ja"}},
    {u"-", u"-", 0},
};

// Thirteen placeable types and FORM. Adding or removing an entry stops the build until this count
// is changed as well.
static_assert(sizeof(kElementTypes) / sizeof(kElementTypes[0]) == 14);
// 58 properties and the closing "-" entry, at which the readers below stop.
static_assert(sizeof(kPropertyDescriptions) / sizeof(kPropertyDescriptions[0]) == 58 + 1);

// The number at the start of a property value: leading digits, 0 for none.
std::int32_t NumberOf(std::u16string_view properties, std::u16string_view key) {
  // A missing key gives an empty text and so 0. For "X|0|Y|0|W|80|H|30" the key W gives 80.
  return static_cast<std::int32_t>(ParseIntegerText(GetProperty(properties, key)));
}

void AppendDecimal(std::u16string& out, std::int32_t number) {
  out += FormatIntegerText(number);
}

}  // namespace

std::span<const ElementTypeEntry> ElementTypeTable() { return kElementTypes; }

std::span<const PropertyDescription> PropertyDescriptionTable() { return kPropertyDescriptions; }

// Each entry becomes a FormElement appended to the caller's list, which is not cleared first, so a
// second call would add all the types again. The palette gets its items in the same pass.
void ReadElementTypeTable(std::int32_t paletteList, std::vector<FormElement>& elementTypes,
                          std::u16string& formAttributes, std::u16string& formPropertyList) {
  for (const ElementTypeEntry& entry : kElementTypes) {
    FormElement element;
    element.typeId = entry.id;
    element.typeName = std::u16string(entry.name);
    // This comparison is exact, case included, unlike the comparison of property keys. The entry's
    // name and FormTypeName must therefore be spelled the same.
    const bool isForm = entry.name == FormTypeName;
    if (!isForm && paletteList != 0) {
      // Inserting at position 0 pushes the earlier items down, so the new item is at 0 when the
      // next call attaches the type id to it. The two calls belong together, with no other
      // insertion between them.
      platform::AddItem(paletteList, 0, entry.name);
      platform::SetItemData(paletteList, 0, entry.id);
    }
    std::u16string defaults(entry.defaults);
    // A NAME already among the defaults is replaced: ImageButton's "IMAGEBUTTON" gives way to the
    // type name. FORM is left out and starts without a NAME, which the save dialog takes as a form
    // not yet named.
    if (!isForm) defaults = SetProperty(defaults, u"NAME", entry.name);
    // The size fields are taken from the same defaults that go into the attributes, so the two
    // agree from the start. The position needs no such step: x and y start at 0, as X and Y do in
    // the defaults of the placeable types.
    element.width = NumberOf(defaults, u"W");
    element.height = NumberOf(defaults, u"H");
    // Values are lowered along with the keys: the label's caption "TEXT" is stored as "text" and
    // the font face "ARIAL" as "arial". The type name set above keeps its case.
    element.attributes = platform::ToLower(defaults);
    element.propertyList = std::u16string(entry.properties);
    elementTypes.push_back(std::move(element));
    // Stopping at FORM makes it the last element appended, which the two reads after the loop
    // depend on.
    if (isForm) break;
  }
  // The last element is the FORM entry just added. These copies stay valid when RemoveFormEntry
  // later takes that element out of the list.
  formAttributes = elementTypes.back().attributes;
  formPropertyList = elementTypes.back().propertyList;
}

void RemoveFormEntry(std::vector<FormElement>& elementTypes) {
  // The name is checked before removal, so a second call, or a call on an empty list, leaves the
  // list as it is and no placeable type is lost.
  if (!elementTypes.empty() && elementTypes.back().typeName == FormTypeName)
    elementTypes.pop_back();
}

std::u16string PropertyKindText(PropertyKind kind) {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  std::u16string text = u"$";
  // The shifts 12, 8, 4 and 0 pick the hexadecimal digits from the highest down, with leading
  // zeros kept: 16 gives "$0010". Only the low 16 bits are written, so a kind must stay below
  // 65536 to be told apart.
  for (int shift = 12; shift >= 0; shift -= 4) text += kHex[(kind >> shift) & 15];
  return text;
}

std::u16string ChoiceText(const PropertyDescription& description) {
  std::u16string text;
  // Any other kind yields an empty text, not "0;", so a reader can tell from emptiness that there
  // is nothing to choose.
  if (description.kind != KindChoice || description.choiceCount <= 0) return text;
  // The arrays hold MaxChoices entries, so the count is capped to keep both loops inside them. The
  // capped number is also the one written, so count and lists always agree.
  const std::int32_t n = std::min(description.choiceCount, MaxChoices);
  AppendDecimal(text, n);
  text += u';';
  // All the values come first and all the labels after them. FIELDS gives
  // "2;1;2;Einspaltig;Zweispaltig;", so with n choices the label of a value stands n parts after
  // it.
  for (std::int32_t i = 0; i < n; ++i) {
    AppendDecimal(text, description.values[static_cast<std::size_t>(i)]);
    text += u';';
  }
  for (std::int32_t i = 0; i < n; ++i) {
    text += description.labels[static_cast<std::size_t>(i)];
    text += u';';
  }
  return text;
}

namespace {

// A property string that gets one key after another, as SetProperty run on
// it each time would leave it, in one pass: a key already set is found by
// its lower-case form, so an entry costs the same however long the string
// has grown (SetProperty would search the whole string each time).
class PropertyMapBuilder {
 public:
  // There are four cases: a new key with a value is appended, a new key without one is ignored, a
  // known key with a value is changed in its place, and a known key without one is removed.
  void Set(std::u16string_view key, std::u16string_view value) {
    if (key.empty()) return;
    const std::u16string folded = platform::ToLower(key);
    const auto found = index_.find(folded);
    if (found == index_.end()) {
      if (value.empty()) return;
      // The position is taken before the entry is appended, when the size of the vector is still
      // the index the new entry will get. The order of these two lines matters.
      index_.emplace(folded, entries_.size());
      entries_.push_back({std::u16string(key), std::u16string(value), true});
      return;
    }
    Entry& entry = entries_[found->second];
    if (value.empty()) {
      // An empty value takes the key out; set again, it goes to the end.
      entry.live = false;
      // Only the index forgets the key. The dead entry stays in the vector, because erasing it
      // would shift the later entries and make their stored positions wrong.
      index_.erase(found);
      return;
    }
    entry.value = std::u16string(value);  // in place, the key as first written
  }

  // Joins the live entries in the order they were added. Each is written into an empty string of
  // its own, so the cost of one does not grow with those before it.
  std::u16string Text() const {
    std::u16string text;
    for (const Entry& entry : entries_) {
      if (!entry.live) continue;
      if (!text.empty()) text += u'|';
      // One key and value, written (and escaped) as SetProperty writes them.
      text += SetProperty(u"", entry.key, entry.value);
    }
    return text;
  }

 private:
  struct Entry {
    std::u16string key;
    std::u16string value;
    bool live = false;
  };
  // Entries are only ever appended or changed in place, so a position held in the index stays
  // right as the vector grows.
  std::vector<Entry> entries_;
  // Lower-cased key to position in the vector, for live entries only.
  std::unordered_map<std::u16string, std::size_t> index_;
};

}  // namespace

// One pass over the table feeds four builders, and the results are written out only at the end, so
// the old contents of the four strings play no part.
void ReadPropertyDescriptionTable(std::u16string& keyToLabel, std::u16string& labelToKey,
                                  std::u16string& keyToKind, std::u16string& keyToChoices) {
  PropertyMapBuilder labels, keys, kinds, choices;
  for (const PropertyDescription& entry : kPropertyDescriptions) {
    if (entry.key == EndOfDescriptions) break;
    labels.Set(entry.key, entry.label);
    // Two keys may share a label: "Fit" and "FitI" are both "Anpassen". The second replaces the
    // first in place, so looking up "Anpassen" gives "FitI".
    keys.Set(entry.label, entry.key);
    kinds.Set(entry.key, PropertyKindText(entry.kind));
    // Other kinds get no entry here, so looking up their key in this map finds nothing.
    if (entry.kind == KindChoice) choices.Set(entry.key, ChoiceText(entry));
  }
  keyToLabel = labels.Text();
  labelToKey = keys.Text();
  keyToKind = kinds.Text();
  keyToChoices = choices.Text();
}

// The table is ordered for reading, not by id (it starts with 13, 3, 2), so an id cannot serve as
// an index and the entries are searched. The pointer refers to constant data and stays valid for
// the whole run.
const ElementTypeEntry* FindElementType(std::int32_t typeId) {
  for (const ElementTypeEntry& entry : kElementTypes)
    if (entry.id == typeId) return &entry;
  return nullptr;
}

const PropertyDescription* FindPropertyDescription(std::u16string_view key) {
  for (const PropertyDescription& entry : kPropertyDescriptions) {
    // The end is tested before the key is compared, so asking for "-" gives null and not the
    // closing entry.
    if (entry.key == EndOfDescriptions) break;
    // Whole keys are compared: "fiti" finds "FitI" but never the earlier "Fit".
    if (platform::EqualsIgnoreCase(entry.key, key)) return &entry;
  }
  return nullptr;
}
