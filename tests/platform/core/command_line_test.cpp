// Splitting a command line: blanks separate, double quotes keep blanks and
// are removed.

#include "platform/core/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using platform::SplitCommandLine;

namespace {

// Puts each part in angle brackets, so the number of parts and empty ones stay visible: {"", "x"}
// becomes "<><x>", while no parts at all become an empty string. Code units from 128 up turn into
// '?', which keeps the output plain ASCII.
std::string Show(const std::vector<std::u16string>& parts) {
  std::string out;
  for (const auto& p : parts) {
    out += '<';
    for (char16_t c : p) out += c < 128 ? static_cast<char>(c) : '?';
    out += '>';
  }
  return out;
}

TEST(CommandLine, splits_at_blanks_and_keeps_quoted_blanks) {
  struct Case {
    std::u16string_view line;
    std::vector<std::u16string> parts;
    const char* why;
  } const cases[] = {
      {u"", {}, "nothing"},
      {u"   \t ", {}, "blanks only"},
      {u"a.dbs", {u"a.dbs"}, "one"},
      {u"  a.dbs   Kunden  ", {u"a.dbs", u"Kunden"}, "runs of blanks and tabs"},
      {u"a\tb", {u"a", u"b"}, "a tab separates"},
      {u"\"/home/x/Meine Daten.dbs\" *", {u"/home/x/Meine Daten.dbs", u"*"}, "quoted path"},
      {u"a b c", {u"a", u"b", u"c"}, "three"},
      {u"a\"b c\"d", {u"ab cd"}, "a quoted run joins its neighbours"},
      {u"\"\" x", {u"", u"x"}, "an empty quoted parameter counts"},
      {u"\"offen bis zum Ende", {u"offen bis zum Ende"}, "an unclosed quote runs to the end"},
      {u"x \"\"", {u"x", u""}, "empty quotes at the end"},
      {u"\u00fcber \"K\u00e4se Liste\"", {u"\u00fcber", u"K\u00e4se Liste"}, "non-ASCII"},
  };
  // Both sides pass through Show, so a mismatch prints as readable text with the reason of its
  // row. For the row a"b c"d the two sides are "<ab cd>": one part, its quotes gone and its blank
  // kept.
  for (const Case& c : cases) EXPECT_EQ(Show(SplitCommandLine(c.line)), Show(c.parts)) << c.why;
}

}  // namespace
