/*
 * Runs SplitTokens over short texts, with the character classes that several kinds of caller would
 * pass. Each case names a class set, a text, the expected result and the expected tokens, which
 * Join flattens into one string for comparison. A last test shows that the token list is added to,
 * not cleared.
 */
#include "values/split_tokens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct ArgumentSet {
  // The order matches the SplitTokens parameters. The sets below are filled by position and all
  // members have one type, so a swapped pair would still compile.
  std::u16string_view separators, operators, singleOperators, groupOpeners, groupClosers,
      quoteOpeners, quoteClosers;
};

// Operators standing together form one token, as in "<=", unless they are also single operators:
// "=-" gives "=" and "-".
constexpr ArgumentSet Sql{u" ,", u".=!<>+-*/", u"+-*.", u"'{(", u"'})", u"'[\"", u"']\""};
constexpr ArgumentSet Lookup{u",", u".", u"", u"(", u")", u"\"", u"\""};
constexpr ArgumentSet InList{u", ", u"", u"", u"", u"", u"'\"", u"'\""};
constexpr ArgumentSet Between{u", ", u"", u"", u"", u"", u"\"", u"\""};

std::string Join(const std::vector<std::u16string>& tokens) {
  std::string out;
  for (const std::u16string& t : tokens) {
    // The brackets show where tokens end; the token "<=" therefore appears as "<<=>".
    out += '<';
    out += std::string(t.begin(), t.end());
    out += '>';
  }
  return out;
}

struct Case {
  const ArgumentSet* set;
  std::u16string_view text;
  // -1 when the whole text was split, 0 when splitting failed. Tokens found before a failure stay
  // in the list: "(x" leaves two.
  int result;
  const char* tokens;
};

const Case Cases[] = {
    {&Sql, u"count(a, b)", -1, "<count><(><a, b><)>"},
    {&Sql, u"a<=b", -1, "<a><<=><b>"},
    {&Sql, u"a <> b", -1, "<a><<>><b>"},
    {&Sql, u"t.x", -1, "<t><.><x>"},
    {&Sql, u"-5", -1, "<-><5>"},
    {&Sql, u"a=-5", -1, "<a><=><-><5>"},             // "-" is a single operator
    {&Sql, u"a+-b", -1, "<a><+><-><b>"},
    {&Sql, u"[My Col]", -1, "<[My Col]>"},
    {&Sql, u"x = \"a b\"", -1, "<x><=><\"a b\">"},
    {&Sql, u"\"open", -1, "<\"open>"},                // a quote runs to the end
    {&Sql, u"[a\"b", -1, "<[a\"><b>"},                  // any quote closer ends it
    {&Sql, u"f()", -1, "<f><(>"},                     // an empty group: opener only
    {&Sql, u"(a (b) c) d", -1, "<(><a (b) c><)><d>"},
    {&Sql, u"(a \")\" b)", -1, "<(><a \")\" b><)>"},  // quotes hide closers in groups
    {&Sql, u"('x' y)", -1, "<(><'x' y><)>"},          // an apostrophe quotes in a group
    {&Sql, u"{a(b}", -1, "<{><a(b><}>"},               // only the own opener nests
    {&Sql, u"b = 'x'", 0, "<b><=>"},                   // apostrophe outside a group
    {&Sql, u"", -1, ""},
    {&InList, u"'a', 'b c' ,3", -1, "<'a'><'b c'><3>"},
    {&InList, u"1,,2", -1, "<1><2>"},
    {&Between, u"\"a\", \"z\"", -1, "<\"a\"><\"z\">"},
    {&Lookup, u"a.b,(c,d)", -1, "<a><.><b><(><c,d><)>"},
    {&Lookup, u"(x", 0, "<(><x>"},
    {&Lookup, u"x)", 0, ""},
};

TEST(SplitTokens, splits_by_character_classes) {
  for (const Case& c : Cases) {
    // Must be a new list for each case, since SplitTokens appends.
    std::vector<std::u16string> tokens;
    const ArgumentSet& s = *c.set;
    const int result = SplitTokens(c.text, s.separators, s.operators, s.singleOperators,
                                   s.groupOpeners, s.groupClosers, s.quoteOpeners,
                                   s.quoteClosers, tokens);
    const std::string text(c.text.begin(), c.text.end());
    EXPECT_EQ(result, c.result) << text;
    EXPECT_EQ(Join(tokens), c.tokens) << text;
  }
}

TEST(SplitTokens, appends_to_what_the_list_holds) {
  std::vector<std::u16string> tokens{u"old"};
  EXPECT_EQ(SplitTokens(u"a b", u" ", u"", u"", u"", u"", u"", u"", tokens), -1);
  EXPECT_EQ(Join(tokens), "<old><a><b>");
}

}  // namespace
