#pragma once
// The SQL keyword table: every word the SQL tokenizer knows, the code it gives
// the word, whether the word is an aggregate that takes an argument, and the
// clause in which the word is a keyword (0: in every clause).
//
// What must stay true:
// 1. The order is the order in which the tokenizer reads the table: the first
//    entry whose word and clause fit wins, and the same word may stand several
//    times for different clauses.
// 2. Words are lower case; the last entry is ";" with code 43, where every walk
//    of the table ends.
// 3. The name rules read the same table to refuse SQL keywords as names.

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
    // word          code              takesArgument  clause
    {u"update",      CodeUpdate,       0,             ClauseUpdate},
    {u"select",      CodeSelect,       0,             ClauseSelect},
    {u"all",         CodeAll,          0,             ClauseSelect},
    {u"distinct",    CodeDistinct,     0,             ClauseSelect},
    {u"top",         CodeTop,          0,             ClauseSelect},
    {u"lookup",      CodeLookup,       0,             ClauseSelect},
    {u"from",        CodeFrom,         0,             ClauseFrom},
    {u"leftjoin",    CodeLeftJoin,     0,             ClauseFrom},
    {u"join",        CodeJoin,         0,             ClauseFrom},
    {u"rightjoin",   CodeRightJoin,    0,             ClauseFrom},
    {u"order",       CodeOrder,        0,             ClauseOrderBy},
    {u"where",       CodeWhere,        0,             ClauseWhere},
    {u"by",          CodeBy,           0,             ClauseOrderBy},
    {u"as",          CodeAs,           0,             ClauseNone},
    {u"group",       CodeGroup,        0,             ClauseGroupBy},
    {u"by",          CodeBy,           0,             ClauseGroupBy},
    {u"having",      CodeHaving,       0,             ClauseHaving},
    {u"union",       CodeUnion,        0,             ClauseNone},
    {u"asc",         CodeAsc,          0,             ClauseOrderBy},
    {u"desc",        CodeDesc,         0,             ClauseOrderBy},
    {u"sum",         CodeSum,          1,             ClauseSelect},
    {u"avg",         CodeAvg,          1,             ClauseSelect},
    {u"min",         CodeMin,          1,             ClauseSelect},
    {u"max",         CodeMax,          1,             ClauseSelect},
    {u"first",       CodeFirst,        1,             ClauseSelect},
    {u"last",        CodeLast,         1,             ClauseSelect},
    {u"count",       CodeCount,        1,             ClauseSelect},
    {u"in",          CodeIn,           0,             ClauseWhere},
    {u"=",           CodeEqual,        0,             ClauseWhere},
    {u"=",           CodeEqual,        0,             ClauseUpdate},
    {u"<>",          CodeNotEqual,     0,             ClauseWhere},
    {u">=",          CodeGreaterEqual, 0,             ClauseWhere},
    {u"<=",          CodeLessEqual,    0,             ClauseWhere},
    {u"<",           CodeLess,         0,             ClauseWhere},
    {u">",           CodeGreater,      0,             ClauseWhere},
    {u"in",          CodeIn,           0,             ClauseWhere},
    {u"like",        CodeLike,         0,             ClauseWhere},
    {u"between",     CodeBetween,      0,             ClauseWhere},
    {u"and",         CodeAnd,          0,             ClauseWhere},
    {u"or",          CodeOr,           0,             ClauseWhere},
    {u"not",         CodeNot,          0,             ClauseWhere},
    {u"not",         CodeNot,          0,             ClauseHaving},
    {u"in",          CodeIn,           0,             ClauseHaving},
    {u"=",           CodeEqual,        0,             ClauseHaving},
    {u"<>",          CodeNotEqual,     0,             ClauseHaving},
    {u">=",          CodeGreaterEqual, 0,             ClauseHaving},
    {u"<=",          CodeLessEqual,    0,             ClauseHaving},
    {u"<",           CodeLess,         0,             ClauseHaving},
    {u">",           CodeGreater,      0,             ClauseHaving},
    {u"in",          CodeIn,           0,             ClauseHaving},
    {u"like",        CodeLike,         0,             ClauseHaving},
    {u"between",     CodeBetween,      0,             ClauseHaving},
    {u"and",         CodeAnd,          0,             ClauseHaving},
    {u"or",          CodeOr,           0,             ClauseHaving},
    {u"(",           CodeOpen,         0,             ClauseNone},
    {u"{",           CodeOpen,         0,             ClauseNone},
    {u")",           CodeClose,        0,             ClauseNone},
    {u"}",           CodeClose,        0,             ClauseNone},
    {u".",           CodeDot,          0,             ClauseNone},
    {u";",           CodeSemicolon,    0,             ClauseNone},
}};

// True when the word, compared without regard to case, is a word of the
// keyword table in any clause.
bool IsSqlKeyword(std::u16string_view word);
