/*
 * Pins down a flat text in which keys and values alternate, parted by "|". A "|" inside a key or
 * value is stored with a TAB behind it, so only a bare "|" ends a part. Tables drive the reading
 * and writing cases; the later tests feed the result of SetProperty back into GetProperty, to show
 * that both agree on the escape.
 */
#include "values/property_string.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Makes a TAB visible in failure messages. Other units are cut to one char, so texts differing
// only above the low byte would compare equal; keep the cases ASCII.
std::string Show(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) {
    if (c == u'\t') out += "<TAB>";
    else out += static_cast<char>(c);
  }
  return out;
}

struct GetCase {
  std::u16string_view properties;
  std::u16string_view key;
  // Empty both for a missing key and for a key without a value.
  std::u16string_view expected;
};

TEST(PropertyString, get_reads_values_by_case_blind_key) {
  const GetCase cases[] = {
      {u"X|10|Y|20", u"y", u"20"},
      {u"X|10|Y|20", u"X", u"10"},
      {u"X|10|Y|20", u"10", u""},              // values are not keys
      {u"A|x|\ty|B|1", u"A", u"x|y"},          // escaped "|"
      {u"A|x|\ty|B|1", u"b", u"1"},            // the escape shifts nothing
      {u"X|10|", u"X", u"10"},                 // a final "|" is tolerated
      {u"X|10|Y", u"Y", u""},                  // a key without a value
      {u"X|10|Y|", u"Y", u""},
      {u"", u"X", u""},
      {u"X|10", u"", u""},
      {u"Caption|a|\t|\tb", u"caption", u"a||b"},
  };
  for (const GetCase& c : cases) {
    EXPECT_EQ(Show(GetProperty(c.properties, c.key)), Show(c.expected))
        << Show(c.properties) << " key " << Show(c.key);
  }
}

TEST(PropertyString, find_gives_value_and_key_positions) {
  // Positions count from 1, which leaves 0 for "not found". A last argument of 0 asks for the
  // start of the value, -1 for that of the key: here Y is unit 6 and its value starts at 8.
  EXPECT_EQ(FindPropertyKey(u"X|10|Y|20", u"X", 0), 3);
  EXPECT_EQ(FindPropertyKey(u"X|10|Y|20", u"X", -1), 1);
  EXPECT_EQ(FindPropertyKey(u"X|10|Y|20", u"y", 0), 8);
  EXPECT_EQ(FindPropertyKey(u"X|10|Y|20", u"y", -1), 6);
  EXPECT_EQ(FindPropertyKey(u"X|10|Y|20", u"Z", 0), 0);
  EXPECT_EQ(FindPropertyKey(u"A|x|\ty|B|1", u"B", -1), 8);
  // A key holding an escaped "|" is found by its unescaped text, and a value
  // that reads like a key is never taken for one.
  EXPECT_EQ(FindPropertyKey(u"a|\tb|v|K|1", u"A|B", 0), 6);
  EXPECT_EQ(FindPropertyKey(u"a|\tb|v|K|1", u"a|\tb", 0), 0);
  EXPECT_EQ(FindPropertyKey(u"a|\tb|v|K|1", u"k", -1), 8);
  EXPECT_EQ(FindPropertyKey(u"X|Y|Y|2", u"Y", 0), 7);
}

struct SetCase {
  std::u16string_view properties;
  std::u16string_view key;
  std::u16string_view value;
  std::u16string_view expected;
};

// An empty value removes the pair, a known key is replaced where it stands, and a new key goes to
// the end in lower case.
TEST(PropertyString, set_replaces_removes_and_appends) {
  const SetCase cases[] = {
      {u"X|10|Y|20", u"Y", u"30", u"X|10|Y|30"},
      {u"X|10|Y|20", u"x", u"5", u"X|5|Y|20"},        // the key keeps its case
      {u"X|10|Y|20", u"X", u"", u"Y|20"},
      {u"X|10|Y|20", u"Y", u"", u"X|10"},
      {u"A|1|B|2|C|3", u"B", u"", u"A|1|C|3"},
      {u"X|10", u"X", u"", u""},
      {u"X|10|", u"X", u"", u""},
      {u"X|10|Y|20|", u"Y", u"", u"X|10"},
      {u"X|10|Y|20", u"Z", u"5", u"X|10|Y|20|z|5"},
      {u"", u"Z", u"5", u"z|5"},
      {u"X|10|Y|20", u"", u"5", u"X|10|Y|20"},
      {u"X|10|Y|20", u"Z", u"", u"X|10|Y|20"},
      {u"X|10|", u"X", u"7", u"X|7"},                 // the final "|" goes too
      {u"X|0", u"Caption", u"A|B", u"X|0|caption|A|\tB"},
      {u"A|x|\ty|B|1", u"A", u"z", u"A|z|B|1"},
      {u"A|x|\ty|B|1", u"A", u"", u"B|1"},
  };
  for (const SetCase& c : cases) {
    EXPECT_EQ(Show(SetProperty(c.properties, c.key, c.value)), Show(c.expected))
        << Show(c.properties) << " set " << Show(c.key) << "=" << Show(c.value);
  }
}

TEST(PropertyString, set_after_final_bar_appends_without_an_empty_key) {
  // Putting "|z|5" behind the final "|" would give "X|10||z|5", where z becomes the value of an
  // empty key and 5 is read as a key.
  const std::u16string props = SetProperty(u"X|10|", u"Z", u"5");
  EXPECT_EQ(Show(props), "X|10|z|5");
  EXPECT_EQ(Show(GetProperty(props, u"z")), "5");
}

TEST(PropertyString, leading_tab_of_key_or_value_is_written_as_blank) {
  // A TAB right after a "|" would read back as an escaped "|" and shift every
  // later key.
  std::u16string props = SetProperty(u"X|1", u"C", u"\tindented");
  props = SetProperty(props, u"\tK", u"v");
  props = SetProperty(props, u"Y", u"2");
  EXPECT_EQ(Show(props), "X|1|c| indented| k|v|y|2");
  EXPECT_EQ(Show(GetProperty(props, u"c")), " indented");
  EXPECT_EQ(Show(GetProperty(props, u"Y")), "2");
  // The key c exists by now, so this covers replacing a value, where the first call covered
  // appending one.
  props = SetProperty(props, u"c", u"\tagain");
  EXPECT_EQ(Show(GetProperty(props, u"c")), " again");
  EXPECT_EQ(Show(GetProperty(props, u"y")), "2");
}

TEST(PropertyString, values_with_bars_round_trip) {
  const std::u16string_view values[] = {u"|", u"a|", u"|a", u"||", u"a|\tb", u"x|\t"};
  for (std::u16string_view v : values) {
    std::u16string props = SetProperty(u"A|1", u"K", v);
    // The pair behind K shows that the end of the value is still found when it ends in "|" or a
    // TAB.
    props = SetProperty(props, u"Z", u"9");
    EXPECT_EQ(Show(GetProperty(props, u"k")), Show(v)) << Show(props);
    EXPECT_EQ(Show(GetProperty(props, u"z")), "9") << Show(props);
  }
}

}  // namespace
