// The element-type and property-description tables as the designer reads
// them at start: the palette, the element types, the form's defaults and the
// four property maps.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "designer/element_types.h"
#include "platform/core/case_map.h"
#include "platform/gui/controls.h"
#include "platform/gui/gui_app.h"
#include "platform/gui/test_harness.h"
#include "platform/gui/windows.h"
#include "values/property_string.h"

namespace {

// Encodes each UTF-16 unit by itself in one, two or three bytes, so that failure messages are
// readable. ö (0xF6) takes the two-byte branch: 0xC0 | 3 gives 0xC3 and 0x80 | 0x36 gives 0xB6.
// Surrogate pairs are not joined into a four-byte sequence, so the result is proper UTF-8 only for
// text below U+10000.
std::string Utf8(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 63));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 63));
      out += static_cast<char>(0x80 | (c & 63));
    }
  }
  return out;
}

// Splits at each bar and keeps case, order and repetitions. "X|Y" gives two keys, the second one
// pushed after the loop because no bar closes it; a bar at the very end adds no empty key, but two
// bars in a row do.
std::vector<std::u16string> KeysOf(std::u16string_view list) {
  std::vector<std::u16string> keys;
  std::u16string key;
  for (char16_t c : list) {
    if (c == u'|') {
      keys.push_back(key);
      key.clear();
    } else {
      key += c;
    }
  }
  if (!key.empty()) keys.push_back(key);
  return keys;
}

struct Vocabulary {
  std::vector<FormElement> elementTypes;
  std::u16string formAttributes;
  std::u16string formPropertyList;
  std::u16string keyToLabel, labelToKey, keyToKind, keyToChoices;
};

// A palette of 0 lets the table tests run without a window or GUI. The FORM entry is removed last;
// the form's attributes and property list are strings of their own by then and stay filled.
Vocabulary ReadBoth(std::int32_t palette = 0) {
  Vocabulary v;
  ReadElementTypeTable(palette, v.elementTypes, v.formAttributes, v.formPropertyList);
  ReadPropertyDescriptionTable(v.keyToLabel, v.labelToKey, v.keyToKind, v.keyToChoices);
  RemoveFormEntry(v.elementTypes);
  return v;
}

TEST(ElementTypes, the_palette_lists_the_13_placeable_types_in_reverse_table_order) {
  ASSERT_TRUE(platform::InitGui());
  platform::harness::StartHarness({5000, [](const std::string& m) { ADD_FAILURE() << m; }});
  const std::int32_t window = platform::OpenWindow(platform::AnyId, 900, 0, 140, 300, u"Elemente",
                                                   platform::WindowTitleBar | platform::WindowSizeable);
  ASSERT_NE(window, 0);
  const std::int32_t palette =
      platform::CreateReportList(1, window, 0, 0, 140, 300, u"GUIELEMENTE", 140);
  // The call hands back the control id it was asked for, and the item calls below address the list
  // by that id.
  ASSERT_EQ(palette, 1);
  const Vocabulary v = ReadBoth(palette);

  ASSERT_EQ(platform::CountItems(palette), 13);
  EXPECT_EQ(platform::GetItemText(palette, 0), u"Suchfeld");
  EXPECT_EQ(platform::GetItemData(palette, 0), 14);
  EXPECT_EQ(platform::GetItemText(palette, 12), u"Bezeichnungsfeld");
  EXPECT_EQ(platform::GetItemData(palette, 12), 13);
  // Item i is the placeable type 12 - i of the table, with its id.
  const auto table = ElementTypeTable();
  // The index runs backwards: item 0 is table[12], Suchfeld with id 14, and item 12 is table[0],
  // Bezeichnungsfeld with id 13. The FORM entry at table[13] has no item in the palette.
  for (int i = 0; i < 13; ++i) {
    EXPECT_EQ(platform::GetItemText(palette, i), table[static_cast<size_t>(12 - i)].name) << i;
    EXPECT_EQ(platform::GetItemData(palette, i), table[static_cast<size_t>(12 - i)].id) << i;
  }
  ASSERT_EQ(v.elementTypes.size(), 13u);
  platform::harness::StopHarness();
  platform::ShutdownGui();
}

TEST(ElementTypes, reading_leaves_the_form_entry_last_until_it_is_removed) {
  std::vector<FormElement> types;
  std::u16string formAttributes, formPropertyList;
  ReadElementTypeTable(0, types, formAttributes, formPropertyList);
  // Has to stop the test on a mismatch, since back() on an empty vector is undefined.
  ASSERT_EQ(types.size(), 14u);
  EXPECT_EQ(types.back().typeName, u"FORM");
  EXPECT_EQ(types.back().typeId, 0);
  EXPECT_EQ(types.back().width, 460);
  EXPECT_EQ(types.back().height, 140);
  RemoveFormEntry(types);
  ASSERT_EQ(types.size(), 13u);
  for (const FormElement& t : types) EXPECT_NE(t.typeId, 0) << Utf8(t.typeName);
  // A second call finds no FORM entry and must change nothing; a removal that simply dropped the
  // last element would leave 12 here.
  RemoveFormEntry(types);
  EXPECT_EQ(types.size(), 13u) << "only the FORM entry is removed";
}

TEST(ElementTypes, the_empty_forms_attributes_are_the_lower_cased_form_defaults) {
  const Vocabulary v = ReadBoth();
  EXPECT_EQ(v.formAttributes, u"w|460|h|140|bg|$a0a0a0|caption|form|edit|1|addnew|1");
  EXPECT_EQ(v.formPropertyList,
            u"W|H|BG|NAME|RS|CAPTION|EDIT|ADDNEW|MOPEN|MCLOSE|MADDNEW|MSHOW|MBEFORESAVE|ARS|TAG");
  // The property list above offers NAME, yet no value is set for it. The element types differ:
  // theirs is filled in from the type name.
  EXPECT_EQ(GetProperty(v.formAttributes, u"NAME"), u"") << "the form gets no NAME";
}

TEST(ElementTypes, each_type_carries_its_size_and_its_named_lower_cased_defaults) {
  const Vocabulary v = ReadBoth();
  struct Case {
    std::int32_t typeId;
    std::u16string_view typeName;
    std::int32_t width, height;
    std::u16string_view attributes;
  };
  // The w and h inside each attribute string have to agree with the width and height columns, as
  // in 80 and 30 for type 13. Lower-casing reaches the values too, so the name is the type name in
  // small letters while typeName keeps its case.
  const Case cases[] = {
      {13, u"Bezeichnungsfeld", 80, 30,
       u"x|0|y|0|w|80|h|30|fc|$ffffff|bg|$a0a0a0|font|$0c$0000arial|caption|text|name|bezeichnungsfeld"},
      // NAME is appended to defaults that have none.
      {3, u"Tableview", 140, 140,
       u"x|0|y|0|w|140|h|140|fc|$000000|bg|$ffffff|font|$0c$0000arial|name|tableview"},
      // An existing "Name" (any case) is replaced in its place, not added twice.
      {9, u"DatumsFeld", 80, 30,
       u"x|0|y|0|w|80|h|30|fc|$ffffff|bg|$a0a0a0|tfc|$ffffff|tbg|$a0a0a0|name|datumsfeld"},
      {12, u"ImageButton", 60, 40, u"x|0|y|0|w|60|h|40|fit|1|name|imagebutton"},
      {8, u"BildRecordExternData", 60, 40,
       u"x|0|y|0|w|60|h|40|name|bildrecordexterndata|fc|$ffffff|bg|$a0a0a0|fiti|2|edit|1|openext|1|"
       u"showimg|1|fitimageonload|1"},
      {14, u"Suchfeld", 90, 40, u"x|0|y|0|w|90|h|40|font|$0c$0000arial|fields|2|name|suchfeld"},
  };
  for (const Case& c : cases) {
    const FormElement* found = nullptr;
    for (const FormElement& t : v.elementTypes)
      if (t.typeId == c.typeId) found = &t;
    // Ends the test before the null pointer would be dereferenced below.
    ASSERT_NE(found, nullptr) << c.typeId;
    EXPECT_EQ(found->typeName, c.typeName) << c.typeId;
    EXPECT_EQ(found->width, c.width) << c.typeId;
    EXPECT_EQ(found->height, c.height) << c.typeId;
    // Both sides go through Utf8 so that a mismatch prints as text.
    EXPECT_EQ(Utf8(found->attributes), Utf8(c.attributes)) << c.typeId;
    EXPECT_EQ(found->x, 0);
    EXPECT_EQ(found->y, 0);
    EXPECT_EQ(found->preview, 0);
  }
  // The property list is taken unchanged, case and repetitions included.
  EXPECT_EQ(v.elementTypes[9].typeName, u"CheckBox");
  EXPECT_EQ(v.elementTypes[9].propertyList,
            u"X|Y|W|H|FONT|NAME|CAPTION|ALIGN|MACRO|RFIELD|DVALUE|MACRO|TAG");
  // The lower-case "enabled" among upper-case keys must survive as it is, unlike the attributes,
  // which are lower-cased.
  EXPECT_EQ(v.elementTypes[3].propertyList,
            u"X|Y|W|H|FONT|NAME|RFIELD|VALUES|FIELDS|RS|BFIELD|BFIELDRS|AA|enabled|MACRO|TAG");
}

TEST(PropertyDescriptions, kind_texts_are_four_upper_case_hex_digits_found_in_any_case) {
  const Vocabulary v = ReadBoth();
  struct Case {
    std::u16string_view key;
    std::u16string_view kindText;
  } const cases[] = {
      {u"zorder", u"$0011"}, {u"ZORDER", u"$0011"}, {u"Widths", u"$000F"}, {u"align", u"$0007"},
      {u"FONT", u"$0001"},   {u"rs", u"$0010"},     {u"x", u"$0004"},      {u"enabled", u"$0007"},
      {u"VALUES", u"$0009"}, {u"-", u""},           {u"FIT", u"$0007"},
  };
  for (const Case& c : cases) EXPECT_EQ(GetProperty(v.keyToKind, c.key), c.kindText) << Utf8(c.key);
  // 255 is FF in hex and is padded with zeros to four digits.
  EXPECT_EQ(PropertyKindText(255), u"$00FF");
}

TEST(PropertyDescriptions, choice_texts_list_count_values_and_labels_each_with_a_semicolon) {
  const Vocabulary v = ReadBoth();
  EXPECT_EQ(GetProperty(v.keyToChoices, u"mask"),
            u"4;1;2;3;4;DD.MM.YYYY HH:II;DD.MM.YYYY;HH:II;DD.MM.YY;");
  // With n choices, field 0 is the count, fields 1 to n are the values and the next n are the
  // labels. Here n is 3, so value 1 in field 2 belongs to the label in field 5, Mitte.
  EXPECT_EQ(GetProperty(v.keyToChoices, u"ALIGN"), u"3;0;1;2;Links;Mitte;Rechts;");
  EXPECT_EQ(Utf8(GetProperty(v.keyToChoices, u"RAND")), Utf8(u"3;1;2;3;Flach;Erhöht;Vertieft;"));
  EXPECT_EQ(GetProperty(v.keyToChoices, u"fiti"), u"3;0;1;2;Nein;Stretch;Optimal;");
  EXPECT_EQ(GetProperty(v.keyToChoices, u"fields"), u"2;1;2;Einspaltig;Zweispaltig;");
  EXPECT_EQ(GetProperty(v.keyToChoices, u"X"), u"") << "only choice properties have choices";
  EXPECT_EQ(GetProperty(v.keyToChoices, u"MACRO"), u"");
}

TEST(PropertyDescriptions, labels_and_keys_map_both_ways_the_later_label_winning) {
  const Vocabulary v = ReadBoth();
  // Fit and FitI share the label Anpassen, so a label cannot always be traced back to the key it
  // came from: Fit leads to Anpassen, but Anpassen leads to FitI.
  EXPECT_EQ(GetProperty(v.labelToKey, u"Anpassen"), u"FitI");
  EXPECT_EQ(GetProperty(v.labelToKey, u"Reihenfolge"), u"Zorder");
  EXPECT_EQ(GetProperty(v.labelToKey, u"Breite"), u"W");
  EXPECT_EQ(Utf8(GetProperty(v.keyToLabel, u"h")), Utf8(u"Höhe"));
  EXPECT_EQ(GetProperty(v.keyToLabel, u"Fit"), u"Anpassen");
  EXPECT_EQ(GetProperty(v.keyToLabel, u"bfieldrs"), u"Welche Feld soll angezeigt werden");
  EXPECT_EQ(GetProperty(v.keyToLabel, u"-"), u"") << "the closing entry is no property";
}

// The maps are the very strings that setting each entry's key in table
// order (SetProperty) gives, byte for byte: the same keys in the same
// places, a repeated label keeping the place it was first set at.
TEST(PropertyDescriptions, the_maps_are_the_strings_setting_each_entry_in_turn_gives) {
  std::u16string labels, keys, kinds, choices;
  for (const PropertyDescription& entry : PropertyDescriptionTable()) {
    // The closing entry must not reach the maps, so the loop ends before setting it.
    if (entry.key == EndOfDescriptions) break;
    labels = SetProperty(labels, entry.key, entry.label);
    keys = SetProperty(keys, entry.label, entry.key);
    kinds = SetProperty(kinds, entry.key, PropertyKindText(entry.kind));
    if (entry.kind == KindChoice) choices = SetProperty(choices, entry.key, ChoiceText(entry));
  }
  const Vocabulary v = ReadBoth();
  EXPECT_EQ(v.keyToLabel, labels);
  EXPECT_EQ(v.labelToKey, keys);
  EXPECT_EQ(v.keyToKind, kinds);
  EXPECT_EQ(v.keyToChoices, choices);
  // Keeps the comparisons from passing merely because both sides are empty.
  EXPECT_FALSE(keys.empty());
}

TEST(PropertyDescriptions, the_table_holds_58_properties_and_every_shown_key_is_described) {
  const auto table = PropertyDescriptionTable();
  // The 58 properties plus the closing entry, which the loop below leaves out by stopping one
  // short.
  ASSERT_EQ(table.size(), 59u);
  EXPECT_EQ(table.back().key, u"-");
  EXPECT_EQ(table.back().kind, 0);
  std::set<std::u16string> keys;
  for (size_t i = 0; i + 1 < table.size(); ++i) {
    const PropertyDescription& d = table[i];
    // Lookups ignore case, so two keys differing only in case would collide; lower-casing before
    // the insert exposes them as duplicates.
    EXPECT_TRUE(keys.insert(platform::ToLower(d.key)).second) << "twice: " << Utf8(d.key);
    if (d.kind == KindChoice) {
      EXPECT_GE(d.choiceCount, 1) << Utf8(d.key);
      EXPECT_LE(d.choiceCount, MaxChoices) << Utf8(d.key);
    } else {
      EXPECT_EQ(d.choiceCount, 0) << Utf8(d.key);
    }
  }
  EXPECT_EQ(keys.size(), 58u);
  // Covers the FORM entry's list as well as those of the placeable types. A key repeated in a
  // list, such as MACRO, is just looked up again.
  for (const ElementTypeEntry& t : ElementTypeTable()) {
    for (const std::u16string& key : KeysOf(t.properties))
      EXPECT_NE(FindPropertyDescription(key), nullptr) << Utf8(t.name) << ": " << Utf8(key);
  }
  // The closing entry is in the table, but a search for its key must not find it.
  EXPECT_EQ(FindPropertyDescription(u"-"), nullptr);
  EXPECT_EQ(FindPropertyDescription(u"nothing"), nullptr);
  EXPECT_EQ(FindPropertyDescription(u"fiti")->label, u"Anpassen");
}

TEST(ElementTypes, type_ids_are_0_and_2_to_14_each_once) {
  std::set<std::int32_t> ids;
  // insert reports false in second when the id is already there, which the set comparison below
  // could not show.
  for (const ElementTypeEntry& t : ElementTypeTable()) EXPECT_TRUE(ids.insert(t.id).second) << t.id;
  std::set<std::int32_t> expected{0};
  for (std::int32_t id = 2; id <= 14; ++id) expected.insert(id);
  EXPECT_EQ(ids, expected);
  EXPECT_EQ(ElementTypeTable().back().name, u"FORM");
  // 1 is the gap in the numbering and 15 lies just past its end; both must give null.
  EXPECT_EQ(FindElementType(1), nullptr);
  EXPECT_EQ(FindElementType(15), nullptr);
  ASSERT_NE(FindElementType(13), nullptr);
  EXPECT_EQ(FindElementType(13)->name, u"Bezeichnungsfeld");
}

}  // namespace
