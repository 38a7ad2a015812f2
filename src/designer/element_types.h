#pragma once
// The designer's vocabulary: the element-type table (every kind of element
// that can be placed on a form, and the form itself) and the
// property-description table (the German label and the kind of every
// property key, and the stored values and labels of choice properties).
//
// What must stay true:
// 1. Both tables are constant data, read once in table order at start.
// 2. The element-type table ends with the entry "FORM" (ElementType::Form),
//    which describes the form itself; every other entry is a placeable type.
// 3. The property-description table ends with the entry whose key is "-".
// 4. Keys compare without regard to case everywhere: the maps built from the
//    tables are property strings, read with GetProperty.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "designer/form_element.h"

// What a property's value means; decides its editor in the property sheet.
using PropertyKind = std::int32_t;
inline constexpr PropertyKind KindFont = 1;          // "$" size "$" style, face
inline constexpr PropertyKind KindText = 2;
inline constexpr PropertyKind KindColor = 3;         // "$" hex of 0xBBGGRR
inline constexpr PropertyKind KindNumber = 4;
inline constexpr PropertyKind KindPicture = 6;
inline constexpr PropertyKind KindChoice = 7;        // one of the listed values
inline constexpr PropertyKind KindValueList = 9;
inline constexpr PropertyKind KindFormName = 10;
inline constexpr PropertyKind KindElementField = 11;
inline constexpr PropertyKind KindMacroName = 12;
inline constexpr PropertyKind KindRecordField = 13;  // field of the form's record source
inline constexpr PropertyKind KindSourceField = 14;  // field of the element's own source
inline constexpr PropertyKind KindColumnWidths = 15; // base-56 codes
inline constexpr PropertyKind KindRecordSource = 16; // a table or a saved query
inline constexpr PropertyKind KindDrawingOrder = 17;

struct ElementTypeEntry {
  std::u16string_view name;
  std::int32_t id = 0;  // ElementTypeId of the type
  std::u16string_view defaults;    // a property string
  std::u16string_view properties;  // keys shown in the property sheet, "|"-separated
};

inline constexpr std::int32_t MaxChoices = 4;

struct PropertyDescription {
  std::u16string_view key;
  std::u16string_view label;
  PropertyKind kind = 0;
  std::int32_t choiceCount = 0;                        // kind 7 only
  std::array<std::int32_t, MaxChoices> values{};       // the stored values
  std::array<std::u16string_view, MaxChoices> labels{};  // the label of each value
};

inline constexpr std::u16string_view FormTypeName = u"FORM";
inline constexpr std::u16string_view EndOfDescriptions = u"-";

std::span<const ElementTypeEntry> ElementTypeTable();
// Every entry, the closing "-" one included.
std::span<const PropertyDescription> PropertyDescriptionTable();

// Reads the element-type table: appends one element per entry, FORM last,
// with its type, the W and H of its defaults, its defaults (NAME set to the
// type name, except for FORM) lower-cased as a whole, and its property
// list. Each type but FORM goes to the top of the palette list (control
// `paletteList`, 0 for none) with its id as item data, so that the palette
// shows the table in reverse order. `formAttributes` and `formPropertyList`
// receive the FORM entry's defaults (lower-cased) and property list.
void ReadElementTypeTable(std::int32_t paletteList, std::vector<FormElement>& elementTypes,
                          std::u16string& formAttributes, std::u16string& formPropertyList);

// Removes the FORM entry that ReadElementTypeTable left last, so that only
// the placeable types remain. Does nothing when the last entry is another.
void RemoveFormEntry(std::vector<FormElement>& elementTypes);

// Reads the property-description table into four property strings used as
// maps: key to label, label to key (a later entry with the same label wins),
// key to "$" and the kind as 4 upper-case hexadecimal digits, and for choice
// properties key to the choice text ("n;" then each value and each label,
// each followed by ";"). The four strings are replaced.
void ReadPropertyDescriptionTable(std::u16string& keyToLabel, std::u16string& labelToKey,
                                  std::u16string& keyToKind, std::u16string& keyToChoices);

// "$0007" for 7: "$" and 4 upper-case hexadecimal digits.
std::u16string PropertyKindText(PropertyKind kind);
// "3;0;1;2;Links;Mitte;Rechts;" for ALIGN; empty when the entry has no choices.
std::u16string ChoiceText(const PropertyDescription& description);

// The entry of a type id (0 gives the FORM entry), or null: the ids 1 and
// 15 and above name none.
const ElementTypeEntry* FindElementType(std::int32_t typeId);
// The first entry of the key (case ignored), or null; the closing "-" is
// no property.
const PropertyDescription* FindPropertyDescription(std::u16string_view key);
