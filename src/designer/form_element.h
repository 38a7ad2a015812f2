#pragma once
// One element of a form, or one element type of the palette: its type, its
// place and size on the drawing surface and its properties.
//
// What must stay true:
// 1. X, Y, W and H in `attributes` mirror `x`, `y`, `width` and `height`.
// 2. `propertyList` is the "|"-separated list of keys that the property sheet
//    shows, copied unchanged from the element type.
// 3. A new element starts with every field 0 or empty.

#include <cstdint>
#include <string>

// The id of each element type, as a stored element's TYP holds it; beside
// each, the type's name in the element-type table (element_types.cpp).
enum class ElementType : std::int32_t {
  Form = 0,           // "FORM": the form itself, never an element
  SubForm = 2,        // "SubForm"
  TableView = 3,      // "Tableview"
  EditField = 4,      // "Editfeld"
  EditorField = 5,    // "Editorfeld"
  ComboField = 6,     // "ComboFeld"
  ToggleButton = 7,   // "ButtonToggle"
  PictureField = 8,   // "BildRecordExternData"
  DateField = 9,      // "DatumsFeld"
  CheckBox = 10,      // "CheckBox"
  Button = 11,        // "Button"
  ImageButton = 12,   // "ImageButton"
  Label = 13,         // "Bezeichnungsfeld"
  SearchField = 14,   // "Suchfeld"
};
constexpr std::int32_t ElementTypeId(ElementType type) { return static_cast<std::int32_t>(type); }

struct FormElement {
  std::int32_t typeId = 0;      // an ElementType's id as stored, whatever the file holds
  std::u16string typeName;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t height = 0;
  std::int32_t width = 0;
  std::u16string attributes;    // a property string
  std::u16string propertyList;
  std::int32_t preview = 0;     // picture number of the cached preview; 0 = none
};
