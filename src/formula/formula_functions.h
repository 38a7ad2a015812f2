#pragma once
// The functions of the formula language: the name table the compiler reads
// and the one dispatch the evaluator calls.
//
// What must stay true:
// 1. The name table is searched in its stored order for the first equal name;
//    its final entry (code 99) ends it and matches nothing.
// 2. A call occupies the range: function token, "(", arguments, ")". A
//    function without an implementation fails its call with error 1 (bad
//    value); it never yields a made-up value.
// 3. Texts are UTF-16 code units: positions count units from 1, lengths are
//    numbers of units, and "ucase"/"lcase" map unit by unit, so a text keeps
//    its length.
// 4. A failed argument passes its error on; a wrong kind of argument gives 1
//    for text and date functions, 2 (a text) for mathematical ones and -2 for
//    "str" of a text. No function loops beyond a fixed bound or wraps a
//    64-bit integer.

#include <array>
#include <cstdint>
#include <string_view>

#include "formula/formula_program.h"

struct FormulaName {
  std::u16string_view name;
  std::int8_t code;
};

inline constexpr std::array<FormulaName, 43> FormulaFunctionNames = {{
    {u"len", 50},       {u"val", 51},      {u"str", 52},      {u"left", 53},     {u"right", 54},
    {u"mid", 55},       {u"ucase", 56},    {u"lcase", 57},    {u"mirror", 58},   {u"findstring", 59},
    {u"trim", 60},      {u"asc", 61},      {u"chr", 62},      {u"text", 63},     {u"sekunde", 64},
    {u"minute", 65},    {u"hour", 66},     {u"day", 67},      {u"month", 68},    {u"year", 69},
    {u"datumtext", 70}, {u"weekday", 71},  {u"sin", 7},       {u"ln", 3},        {u"lg", 4},
    {u"cos", 2},        {u"exp", 5},       {u"tan", 6},       {u"sinh", 8},      {u"cosh", 9},
    {u"tanh", 10},      {u"arcsinh", 11},  {u"arccosh", 12},  {u"arctanh", 13},  {u"arcsin", 14},
    {u"arccos", 15},    {u"arctan", 16},   {u"fak", 17},      {u"int", 18},      {u"min", 19},
    {u"max", 20},       {u"abs", 21},      {u"", TokUnknown},
}};

// The code of a function name, 99 when there is none.
std::int8_t FindFormulaFunction(std::u16string_view name);

// Evaluates up to three comma-separated arguments of the range from..to
// (the inside of a call's brackets; to + 1 is its ")"). An argument the call
// does not have keeps error -4 (missing); so does an empty one, which counts
// as missing. Arguments beyond the third are not evaluated.
void EvaluateFunctionArguments(const FormulaProgram& program, std::int32_t from, std::int32_t to,
                               FormulaValue& first, FormulaValue* second, FormulaValue* third);

// Evaluates the call whose function token is at `callStart` and whose ")"
// is at `callEnd` into `result`.
void EvaluateFormulaFunction(const FormulaProgram& program, std::int32_t callStart, std::int32_t callEnd,
                             FormulaValue& result);
