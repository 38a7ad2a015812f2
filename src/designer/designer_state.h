#pragma once
// The one state of a designer run, the fixed control numbers the handlers
// test, and the designer's own event.
//
// What must stay true:
// 1. There is exactly one `DesignerState` per run; it is made by
//    RunFormDesigner and outlives every window and binding of the run, and
//    every handler reaches it through the data of the palette list (control
//    `PaletteList`) or of the defaults field (control `DefaultsField`).
// 2. `selected` is null or points into `elements`; a handler that changes
//    `elements` resets it before it waits for anything.
// 3. `formCreated` has status 0 while the form has never been stored.
// 4. `loadedForm` is the stored version of the form as this designer last
//    read or wrote it (id 0 for a form started empty); saving writes over a
//    different stored version only after the user has agreed.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "designer/form_element.h"
#include "values/field_value.h"

struct Database;

// Fixed control numbers, each unique in the program.
inline constexpr std::int32_t PaletteList = 1;
inline constexpr std::int32_t PropertyGrid = 2;
inline constexpr std::int32_t DrawingSurface = 3;
inline constexpr std::int32_t DefaultsField = 4;
inline constexpr std::int32_t ElementList = 5;

// Posted when the form is to be drawn again.
inline constexpr std::int32_t RedrawFormEvent = 0x10065;
// The grid's events, as the main loop tests them.
inline constexpr std::int32_t GridCellChangedEvent = 0x10000;
inline constexpr std::int32_t GridButtonClickedEvent = 0x10001;

// One handle of the selected element: its square on the drawing surface.
struct SelectionHandle {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t mode = 0;  // 1..8: which corner or edge middle it sizes
};

// What a form's stored rows held when the designer read them: enough to
// tell at saving whether another designer has saved the form in between
// (MODIFIED has whole seconds, so two saves within one second are told apart
// by their contents).
struct StoredFormVersion {
  std::int64_t id = 0;  // the SysForms row's ID; 0: no such row
  std::u16string name;
  std::u16string modified;  // MODIFIED as text
  std::u16string attributes;
  std::u16string comment;
  std::vector<std::pair<std::int32_t, std::u16string>> elements;  // TYP and ATTRIBUTES, in row order
  bool operator==(const StoredFormVersion&) const = default;
};

struct DesignerState {
  std::int32_t formWindow = 0;
  std::int32_t paletteWindow = 0;
  std::int32_t propertyWindow = 0;
  std::int32_t elementListWindow = 0;
  std::int32_t defaultsWindow = 0;
  std::vector<FormElement> elementTypes;
  std::vector<FormElement> elements;  // drawing order, the first at the bottom
  FormElement* selected = nullptr;    // null: the form itself is selected
  std::vector<SelectionHandle> handles;
  std::int32_t dragMode = 0;          // 0 none, -1 moving, 1..8 resizing by that handle
  std::int32_t dragStartX = 0;
  std::int32_t dragStartY = 0;
  std::u16string formAttributes;
  std::u16string formPropertyList;
  std::u16string defaults;
  std::u16string keyToLabel;
  std::u16string labelToKey;
  std::u16string keyToKind;
  std::u16string keyToChoices;
  FieldValue formCreated;
  std::u16string formComment;
  Database* database = nullptr;
  std::u16string macroList;
  std::u16string formList;
  // Whether the two lists have been read: the property sheet reads them at
  // its first fill, and again whenever the database has changed.
  bool nameListsRead = false;
  std::int32_t gridSize = 0;
  StoredFormVersion loadedForm;
};

// The form chooser's record: the database path and the chosen form (empty
// when none was chosen).
struct FormChoice {
  std::u16string databasePath;
  std::u16string formName;
};
