#pragma once
// The SQL keyword table: every word the SQL tokenizer knows, the code it gives
// the word, whether the word is an aggregate that takes an argument, and the
// clause in which the word is a keyword (0: in every clause).
//
// What must stay true:
// - The order is the order in which the tokenizer reads the table: the first
//   entry whose word and clause fit wins, and the same word may stand several
//   times for different clauses.
// - Words are lower case; the last entry is ";" with code 43, where every walk
//   of the table ends.
// - The name rules read the same table to refuse SQL keywords as names.

#include <array>
#include <cstdint>
#include <string_view>

// Clause numbers of a token: the clause in force when it was read.
inline constexpr std::int16_t ClauseNone = 0;  // before the first clause keyword
inline constexpr std::int16_t ClauseSelect = 1;
inline constexpr std::int16_t ClauseFrom = 2;
inline constexpr std::int16_t ClauseWhere = 3;
inline constexpr std::int16_t ClauseGroupBy = 4;
inline constexpr std::int16_t ClauseHaving = 5;
inline constexpr std::int16_t ClauseOrderBy = 6;
inline constexpr std::int16_t ClauseUpdate = 7;

// Token codes. Every token that is not a keyword in its clause is a word.
inline constexpr std::int16_t CodeEnd = -1;
inline constexpr std::int16_t CodeWord = 1;
inline constexpr std::int16_t CodeOpen = 2;
inline constexpr std::int16_t CodeClose = 3;
inline constexpr std::int16_t CodeEqual = 4;
inline constexpr std::int16_t CodeNotEqual = 5;
inline constexpr std::int16_t CodeGreaterEqual = 6;
inline constexpr std::int16_t CodeLessEqual = 7;
inline constexpr std::int16_t CodeLess = 8;
inline constexpr std::int16_t CodeGreater = 9;
inline constexpr std::int16_t CodeIn = 10;
inline constexpr std::int16_t CodeLike = 11;
inline constexpr std::int16_t CodeBetween = 12;
inline constexpr std::int16_t CodeAnd = 13;
inline constexpr std::int16_t CodeOr = 14;
inline constexpr std::int16_t CodeNot = 15;
inline constexpr std::int16_t CodeUpdate = 16;
inline constexpr std::int16_t CodeSelect = 17;
inline constexpr std::int16_t CodeAll = 18;
inline constexpr std::int16_t CodeDistinct = 19;
inline constexpr std::int16_t CodeFrom = 20;
inline constexpr std::int16_t CodeJoin = 21;
inline constexpr std::int16_t CodeLeftJoin = 22;
inline constexpr std::int16_t CodeRightJoin = 23;
inline constexpr std::int16_t CodeOrder = 24;
inline constexpr std::int16_t CodeWhere = 25;
inline constexpr std::int16_t CodeBy = 26;
inline constexpr std::int16_t CodeAs = 27;
inline constexpr std::int16_t CodeGroup = 28;
inline constexpr std::int16_t CodeHaving = 29;
inline constexpr std::int16_t CodeUnion = 30;
inline constexpr std::int16_t CodeTop = 31;
inline constexpr std::int16_t CodeAsc = 32;
inline constexpr std::int16_t CodeDesc = 33;
inline constexpr std::int16_t CodeSum = 34;
inline constexpr std::int16_t CodeAvg = 35;
inline constexpr std::int16_t CodeMin = 36;
inline constexpr std::int16_t CodeMax = 37;
inline constexpr std::int16_t CodeFirst = 38;
inline constexpr std::int16_t CodeLast = 39;
inline constexpr std::int16_t CodeCount = 40;
inline constexpr std::int16_t CodeLookup = 41;
inline constexpr std::int16_t CodeDot = 42;
inline constexpr std::int16_t CodeSemicolon = 43;

struct SqlKeyword {
  std::u16string_view word;
  std::int8_t code;
  std::int8_t takesArgument;
  std::int8_t clause;
};

inline constexpr std::array<SqlKeyword, 60> SqlKeywords = {{
    // word          code  takesArgument  clause
    {u"update",      16,   0,             7},
    {u"select",      17,   0,             1},
    {u"all",         18,   0,             1},
    {u"distinct",    19,   0,             1},
    {u"top",         31,   0,             1},
    {u"lookup",      41,   0,             1},
    {u"from",        20,   0,             2},
    {u"leftjoin",    22,   0,             2},
    {u"join",        21,   0,             2},
    {u"rightjoin",   23,   0,             2},
    {u"order",       24,   0,             6},
    {u"where",       25,   0,             3},
    {u"by",          26,   0,             6},
    {u"as",          27,   0,             0},
    {u"group",       28,   0,             4},
    {u"by",          26,   0,             4},
    {u"having",      29,   0,             5},
    {u"union",       30,   0,             0},
    {u"asc",         32,   0,             6},
    {u"desc",        33,   0,             6},
    {u"sum",         34,   1,             1},
    {u"avg",         35,   1,             1},
    {u"min",         36,   1,             1},
    {u"max",         37,   1,             1},
    {u"first",       38,   1,             1},
    {u"last",        39,   1,             1},
    {u"count",       40,   1,             1},
    {u"in",          10,   0,             3},
    {u"=",            4,   0,             3},
    {u"=",            4,   0,             7},
    {u"<>",           5,   0,             3},
    {u">=",           6,   0,             3},
    {u"<=",           7,   0,             3},
    {u"<",            8,   0,             3},
    {u">",            9,   0,             3},
    {u"in",          10,   0,             3},
    {u"like",        11,   0,             3},
    {u"between",     12,   0,             3},
    {u"and",         13,   0,             3},
    {u"or",          14,   0,             3},
    {u"not",         15,   0,             3},
    {u"not",         15,   0,             5},
    {u"in",          10,   0,             5},
    {u"=",            4,   0,             5},
    {u"<>",           5,   0,             5},
    {u">=",           6,   0,             5},
    {u"<=",           7,   0,             5},
    {u"<",            8,   0,             5},
    {u">",            9,   0,             5},
    {u"in",          10,   0,             5},
    {u"like",        11,   0,             5},
    {u"between",     12,   0,             5},
    {u"and",         13,   0,             5},
    {u"or",          14,   0,             5},
    {u"(",            2,   0,             0},
    {u"{",            2,   0,             0},
    {u")",            3,   0,             0},
    {u"}",            3,   0,             0},
    {u".",           42,   0,             0},
    {u";",           43,   0,             0},
}};

// True when the word, compared without regard to case, is a word of the
// keyword table in any clause.
bool IsSqlKeyword(std::u16string_view word);
