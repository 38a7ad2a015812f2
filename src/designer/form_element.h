#pragma once
// One element of a form, or one element type of the palette: its type, its
// place and size on the drawing surface and its properties.
//
// What must stay true:
// - X, Y, W and H in `attributes` mirror `x`, `y`, `width` and `height`.
// - `propertyList` is the "|"-separated list of keys that the property sheet
//   shows, copied unchanged from the element type.
// - A new element starts with every field 0 or empty.

#include <cstdint>
#include <string>

struct FormElement {
  std::int32_t typeId = 0;
  std::u16string typeName;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t height = 0;
  std::int32_t width = 0;
  std::u16string attributes;    // a property string
  std::u16string propertyList;
  std::int32_t preview = 0;     // picture number of the cached preview; 0 = none
};
