/*
 * Translates a formula text into a flat list of tokens whose operands sit in numbered slots, and
 * infers a result type from such a list. Compiling takes three passes: the text is normalised, cut
 * into tokens, and the order of the tokens is checked. Names are bound while the text is cut,
 * which can add hidden columns to the bound recordset. Implied multiplications and the signs of
 * columns, functions and brackets are written out as ordinary tokens on the way. Errors are
 * recorded in the program, and a program that failed has a last token of -1.
 */
#include "formula/formula_compiler.h"

#include <array>
#include <string>

#include "engine/record/hidden_column.h"
#include "formula/condition_literal.h"
#include "formula/formula_functions.h"
#include "formula/number_modes.h"
#include "platform/core/case_map.h"
#include "values/number_text.h"
#include "values/parse_value.h"

namespace {

enum class ConstantKind : std::int8_t { Pi, Day, Hour, Minute, Now, Date, Time, End };

struct ConstantName {
  std::u16string_view name;
  ConstantKind kind;
};

inline constexpr std::array<ConstantName, 8> FormulaConstants = {{
    {u"pi", ConstantKind::Pi},
    {u"day", ConstantKind::Day},
    {u"hour", ConstantKind::Hour},
    {u"minute", ConstantKind::Minute},
    {u"now", ConstantKind::Now},
    {u"date", ConstantKind::Date},
    {u"time", ConstantKind::Time},
    {u"", ConstantKind::End},
}};

constexpr std::u16string_view PiText = u"3.141592653589793238462643383";
// The whole part, then a fraction: 3 + 141592653 / 1000000000.
constexpr FixedNumber FixedPi = {3, 141592653, 1000000000};

ConstantKind FindConstant(std::u16string_view name) {
  for (const ConstantName& entry : FormulaConstants) {
    if (entry.kind == ConstantKind::End) break;
    if (entry.name == name) return entry.kind;
  }
  return ConstantKind::End;
}

bool IsQuote(char16_t c) { return c == u'\'' || c == u'"'; }
bool IsDigitOrPoint(char16_t c) { return (c >= u'0' && c <= u'9') || c == u'.'; }

// Characters that end a word.
bool EndsWord(char16_t c) {
  // Tokenise handles each of these characters before it reads a word, as an operator or as a
  // quote. One added here alone would give it an empty word, whose first character it then reads.
  switch (c) {
    case u'(': case u')': case u'+': case u'-': case u'*': case u'/': case u'^': case u',':
    case u'>': case u'<': case u'=': case u'|': case u'&': case u'\'': case u'"':
      return true;
    default:
      return false;
  }
}

// Pass 1: lower case, blanks dropped outside quotes and square brackets.
std::u16string Normalise(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  int brackets = 0;
  char16_t quote = 0;
  for (char16_t c : text) {
    if (quote != 0) {
      out.push_back(c);
      if (c == quote) quote = 0;
      continue;
    }
    if (c == u'[') {
      ++brackets;
    } else if (c == u']') {
      --brackets;
    } else if (IsQuote(c)) {
      quote = c;
      out.push_back(c);
      continue;
    }
    if (c == u' ' && brackets == 0) continue;
    out.push_back(platform::ToLowerChar(c));
  }
  return out;
}

std::int64_t SecondsOf(std::u16string_view dateText, bool& valid) {
  FieldValue v;
  ParseValue(dateText, v, TypeDate);
  valid = v.state == StatusPresent;
  return valid ? PayloadInt64(v) : 0;
}

// The state of one compilation. Tokenise feeds Store, which adds the implied tokens and passes
// everything on to Emit; Check reads the finished list. `depth` counts the open brackets,
// including those Store adds, and `pendingMinus` remembers a sign until the operand it belongs to
// arrives.
struct Compiler {
  FormulaProgram& p;
  std::vector<AvailableColumn>* columns;
  Recordset* bind;
  bool fixed;
  int tokenCount = 0;
  int slotCount = 0;
  int depth = 0;
  bool pendingMinus = false;
  bool overflow = false;
  // Depths at which a bracketed negation behind "/" or "^" closes: when a
  // ")" brings the depth back to the top entry, one more ")" is stored.
  std::vector<int> closeAt;

  int PreviousCode() const { return tokenCount == 0 ? TokPendingMinus : p.tokens[tokenCount - 1].code; }

  void Fail(std::int32_t code, std::u16string text) {
    p.errorCode = code;
    p.errorText = std::move(text);
  }

  // A full list sets `overflow` and drops the token; Tokenise then stops and CompileFormula
  // reports the formula as too long.
  void Emit(std::int8_t code, int argument) {
    if (tokenCount >= MaxFormulaTokens) {
      overflow = true;
      return;
    }
    p.tokens[tokenCount].code = code;
    p.tokens[tokenCount].argument = static_cast<std::int16_t>(argument);
    ++tokenCount;
  }

  int NewSlot() {
    if (slotCount >= MaxFormulaSlots) {
      overflow = true;
      return -1;
    }
    // Numbers, texts and columns draw on this one counter, so a slot index belongs to one operand
    // across all the value arrays.
    return slotCount++;
  }

  // A number in the next slot; -1 when there is no slot left.
  int NumberSlot(const FixedNumber& f, double d) {
    const int slot = NewSlot();
    if (slot < 0) return -1;
    if (fixed) {
      p.values[slot] = f.integer;
      p.numerators[slot] = f.numerator;
      p.denominators[slot] = f.denominator;
    } else {
      p.values[slot] = DoubleBits(d);
      p.numerators[slot] = 0;
      p.denominators[slot] = 0;
    }
    return slot;
  }

  void EmitMinusOne() {
    const int slot = NumberSlot({-1, 0, 1}, -1.0);
    if (slot >= 0) Emit(TokNumber, slot);
  }

  // Stores a token with what goes before it: a "*" between ")" or a number
  // and "(", and the "-1 *" of a pending minus.
  void Store(std::int8_t code, int argument) {
    if (overflow) return;
    const int previous = PreviousCode();
    if (code == TokOpen && (previous == TokClose || previous == TokNumber)) Emit(TokMultiply, 0);
    bool closeNow = false;
    // Number literals, date literals and constants are not listed because they take the minus into
    // their own value.
    if (pendingMinus && (IsFunctionCode(code) || code == TokOpen || code == TokColumn || code == TokText)) {
      pendingMinus = false;
      // Behind "/" and "^" the product is bracketed: "-1 *" alone would
      // bind more weakly than the operator before it.
      const bool bracket = previous == TokDivide || previous == TokPower;
      // "6/-(2+1)" is stored as 6/(-1*(2+1)): the added bracket opens at depth 1, the written one
      // at depth 2. The written ")" brings the depth back to 1, which matches the entry in
      // `closeAt`, and the added ")" follows. A column or text has no bracket of its own to wait
      // for, so "6/-a" is closed at once as 6/(-1*a).
      if (bracket) {
        ++depth;
        Emit(TokOpen, depth);
      }
      EmitMinusOne();
      Emit(TokMultiply, 0);
      if (bracket) {
        if (code == TokColumn || code == TokText)
          closeNow = true;
        else
          closeAt.push_back(depth);
      }
    }
    if (code == TokOpen) {
      ++depth;
      argument = depth;
    } else if (code == TokClose) {
      --depth;
      argument = depth;
    }
    Emit(code, argument);
    if (closeNow) {
      --depth;
      Emit(TokClose, depth);
    }
    if (code == TokClose) {
      while (!closeAt.empty() && closeAt.back() == depth) {
        closeAt.pop_back();
        --depth;
        Emit(TokClose, depth);
      }
    }
  }

  void StoreNumber(const FixedNumber& f, double d) {
    const int slot = NumberSlot(f, d);
    if (slot >= 0) Store(TokNumber, slot);
  }

  void NumberLiteral(std::u16string literal) {
    if (pendingMinus) {
      literal.insert(literal.begin(), u'-');
      pendingMinus = false;
    }
    StoreNumber(fixed ? ReadFixedText(literal) : FixedNumber{}, fixed ? 0.0 : ParseFloatText(literal, false));
  }

  void Constant(ConstantKind kind) {
    FixedNumber f;
    double d = 0;
    bool valid = true;
    switch (kind) {
      case ConstantKind::Pi:
        f = FixedPi;
        d = ParseFloatText(PiText, false);
        break;
      case ConstantKind::Day: f.integer = 86400; break;
      case ConstantKind::Hour: f.integer = 3600; break;
      case ConstantKind::Minute: f.integer = 60; break;
      // The clock is read here, during compilation, and stored as a plain number. The program
      // keeps that moment however often it is evaluated, until the text is compiled again.
      case ConstantKind::Now: f.integer = SecondsOf(LocalNowText(), valid); break;
      case ConstantKind::Date: f.integer = SecondsOf(LocalDateText(), valid); break;
      case ConstantKind::Time: f.integer = SecondsOf(LocalTimeText(), valid); break;
      default: break;
    }
    if (kind != ConstantKind::Pi) d = static_cast<double>(f.integer);
    if (pendingMinus) {
      pendingMinus = false;
      f.integer = -f.integer;
      // The fraction takes its sign from the denominator. Without this the fixed value would be -3
      // + 0.141592653, about -2.858, and not -3.141592653.
      if (kind == ConstantKind::Pi) f.denominator = -f.denominator;
      d = -d;
    }
    StoreNumber(f, d);
  }

  void DateLiteral(std::u16string_view word) {
    bool valid = false;
    const std::int64_t seconds = SecondsOf(word.substr(1, word.size() - 2), valid);
    if (!valid) {
      Fail(FormulaErrorInvalidDate, u"Ungültiges Datum " + std::u16string(word));
      return;
    }
    FixedNumber f{seconds, 0, 1};
    double d = static_cast<double>(seconds);
    if (pendingMinus) {
      pendingMinus = false;
      f.integer = -f.integer;
      d = -d;
    }
    StoreNumber(f, d);
  }

  void TextLiteral(std::u16string_view run) {
    const int slot = NewSlot();
    if (slot < 0) return;
    p.texts[slot] = std::u16string(run.substr(1, run.size() - 2));
    Store(TokText, slot);
  }

  // The first available column of the name, or null.
  AvailableColumn* FindColumn(std::u16string_view word) {
    if (columns == nullptr) return nullptr;
    FieldValue literal;
    // The classifier splits the word and lowers its case. What it takes for something else is no
    // column: a bare null finds nothing, while "[null]" is looked up as a name.
    const std::u16string name = ParseConditionLiteral(word, 0, literal);
    if (literal.type != TypeColumnRef) return nullptr;
    const std::size_t tableLength = std::min<std::size_t>(PayloadInt32(literal), name.size());
    const std::u16string_view table = std::u16string_view(name).substr(0, tableLength);
    const std::u16string_view column = std::u16string_view(name).substr(tableLength, PayloadHighWord(literal));
    for (AvailableColumn& c : *columns) {
      // Without a table part the first listed column of that name wins, so the order of the list
      // decides between two tables that share a column name.
      if (platform::ToLower(c.columnName) == column && (table.empty() || platform::ToLower(c.tableName) == table))
        return &c;
    }
    return nullptr;
  }

  void Name(std::u16string_view word) {
    AvailableColumn* c = FindColumn(word);
    if (c == nullptr) {
      Fail(FormulaErrorUnboundName, u" Variable [" + std::u16string(word) + u"] nicht gefunden");
      return;
    }
    // A column outside the result has the output number 0. It is added once as a hidden column,
    // and its new number is written back to the list, so a second use of the name finds it there.
    // Without a recordset to bind, the slot keeps 0.
    if (c->outputColumn == 0 && bind != nullptr) {
      const std::int32_t added = AppendHiddenColumn(*bind);
      if (added == 0) {
        Fail(FormulaErrorTooManyColumns, u"Zu viele Spalten für [" + std::u16string(word) + u"]");
        return;
      }
      const auto at = static_cast<std::size_t>(added);
      bind->columns[at].name = c->columnName;
      bind->columns[at].table = c->tableName;
      bind->columns[at].type = static_cast<FieldType>(c->type);
      bind->columns[at].source = c->sourceEntry;
      bind->columns[at].sourceColumn = c->sourceColumn;
      c->outputColumn = static_cast<std::int16_t>(added);
    }
    const int slot = NewSlot();
    if (slot < 0) return;
    // A column's slot holds no value. It stores the number of the output column and, in place of
    // the numerator, the field type, which InferFormulaResultType reads later.
    p.values[slot] = c->outputColumn;
    p.numerators[slot] = c->type;
    p.denominators[slot] = 0;
    Store(TokColumn, slot);
  }

  // Pass 2.
  void Tokenise(const std::u16string& n) {
    std::size_t i = 0;
    while (i < n.size() && !overflow) {
      const char16_t c = n[i];
      const char16_t next = i + 1 < n.size() ? n[i + 1] : 0;
      switch (c) {
        case u'(': Store(TokOpen, 0); ++i; continue;
        case u')': Store(TokClose, 0); ++i; continue;
        case u'>':
          if (next == u'=') {
            Store(TokGreaterEqual, 0);
            i += 2;
          } else {
            Store(TokGreater, 0);
            ++i;
          }
          continue;
        case u'<':
          if (next == u'=') {
            Store(TokLessEqual, 0);
            i += 2;
          } else if (next == u'>') {
            Store(TokNotEqual, 0);
            i += 2;
          } else {
            Store(TokLess, 0);
            ++i;
          }
          continue;
        case u'=': Store(TokEqual, 0); ++i; continue;
        case u'&': Store(TokAnd, 0); ++i; continue;
        case u'|': Store(TokOr, 0); ++i; continue;
        case u'+': Store(TokPlus, 0); ++i; continue;
        case u'*': Store(TokMultiply, 0); ++i; continue;
        case u'/': Store(TokDivide, 0); ++i; continue;
        case u'^': Store(TokPower, 0); ++i; continue;
        case u',': Store(TokComma, 0); ++i; continue;
        case u'-': {
          // A minus behind an operand or ")" subtracts; anywhere else it is a sign. In "a-b" the
          // token is stored, in "a*-b" the sign waits for b. A second sign while one is waiting is
          // stored as TokUnknown.
          const int previous = PreviousCode();
          if (pendingMinus)
            Store(TokUnknown, 0);
          else if (i != 0 && tokenCount > 0 && (IsOperandCode(previous) || previous == TokClose))
            Store(TokMinus, 0);
          else
            pendingMinus = true;
          ++i;
          continue;
        }
        default: break;
      }
      if (IsDigitOrPoint(c)) {
        std::size_t j = i;
        while (j < n.size() && IsDigitOrPoint(n[j])) ++j;
        NumberLiteral(n.substr(i, j - i));
        i = j;
        continue;
      }
      std::size_t end = 0;
      if (IsQuote(c)) {
        // An unclosed quote takes the rest of the text. It then fails the test for a text literal
        // below and ends in Name as a variable not found.
        const std::size_t close = n.find(c, i + 1);
        end = close == std::u16string::npos ? n.size() : close + 1;
      } else {
        end = i;
        while (end < n.size() && !EndsWord(n[end])) ++end;
      }
      const std::u16string_view run = std::u16string_view(n).substr(i, end - i);
      i = end;
      const bool quoted = IsQuote(run.front());
      const bool call = end < n.size() && n[end] == u'(';
      // Only a word directly before "(" is looked up as a function, so "day" alone is the constant
      // 86400 while "day(" goes to the function lookup.
      if (!quoted && call && run.front() != u'[') {
        // A bracketed name is never a function name.
        Store(FindFormulaFunction(run), 0);
      } else if (const ConstantKind k = quoted ? ConstantKind::End : FindConstant(run); k != ConstantKind::End) {
        Constant(k);
      } else if (!quoted && run.size() >= 7 && run.front() == u'#' && run.back() == u'#') {
        DateLiteral(run);
      } else if (quoted && run.size() >= 2 && run.back() == run.front()) {
        TextLiteral(run);
      } else {
        Name(run);
      }
    }
  }

  // Pass 3: the order of the tokens.
  void Check() {
    // Starts as though an operator came before, so that the first token may be an operand.
    int previous = TokPower;
    int d = 0;
    for (int k = 0; k < tokenCount; ++k) {
      const int code = p.tokens[k].code;
      const bool afterOperator = previous >= 100 && previous <= 119;
      const bool afterOperand = IsOperandCode(previous) || previous == TokClose;
      if (IsOperandCode(code)) {
        if (!afterOperator) return Fail(FormulaErrorNoOperator, u"kein Rechenzeichen vor zahl");
      } else if (IsFunctionCode(code)) {
        if (!afterOperator) return Fail(FormulaErrorNoOperator, u"kein Rechenzeichen vor Funktion");
      } else if (code >= TokPower && code <= TokPlus) {
        if (!afterOperand) return Fail(FormulaErrorNoOperand, u"Keine Zahl oder klammer vor Rechenzeichen");
      } else if (code == TokOpen) {
        ++d;
        if (IsOperandCode(previous))
          return Fail(FormulaErrorOperandBeforeBracket, u"Nur eine Zahl vor der Klammer nicht erlaubt");
      } else if (code == TokClose) {
        --d;
        if (!afterOperand)
          return Fail(FormulaErrorNoOperandBeforeClose, u"Keine zahl oder Klammer vor schliessender Klammer");
      } else if (code != TokComma && !(code >= TokEqual && code <= TokNotEqual)) {
        return Fail(FormulaErrorUnknown, u"Unbekannte Funktion oder Rechenart");
      }
      // A comma or a comparison opens a new operand position, just as the start of the formula
      // does: in "a=b" the b is accepted as if it followed an operator.
      previous = (code == TokComma || (code >= TokEqual && code <= TokNotEqual)) ? TokPower : code;
    }
    if (d != 0) Fail(FormulaErrorBrackets, u"Falsche Anzahl von Klammern");
  }
};


// These codes and the ones listed by number in InferFormulaResultType share out 50 to 71 without
// gap or overlap. A function code that neither list nor the math range covers leaves the result
// type as the caller had it.
bool IsTextFunction(int code) {
  return (code >= 52 && code <= 58) || code == 60 || code == 62 || code == 63 || code == 70;
}

}  // namespace

// Returns -1 for success and 0 for failure. An empty text succeeds too, with no tokens and so a
// last token of -1; EvaluateComputedColumn then gives null for it, as for a failed program.
int CompileFormula(std::u16string_view text, FormulaProgram& program, std::vector<AvailableColumn>* columns,
                   Recordset* bind, int numberMode) {
  program.fixedMode = numberMode == 0 ? FixedMode : DoubleMode;
  program.bindRecordset = bind;
  program.errorCode = 0;
  program.errorText.clear();
  Compiler compiler{program, columns, bind, numberMode == 0, 0, 0, 0, false, false, {}};
  compiler.Tokenise(Normalise(text));
  // Tested first because the list is cut short by then, and checking its order could blame a
  // bracket or operand that was merely not stored.
  if (compiler.overflow) {
    compiler.Fail(FormulaErrorTooLong, u"Formel zu lang (mehr als 512 Teile oder 200 Werte)");
  } else if (program.errorCode == 0) {
    compiler.Check();
  }
  if (program.errorCode != 0) {
    program.lastToken = -1;
    return 0;
  }
  program.lastToken = compiler.tokenCount - 1;
  return -1;
}

// Takes the token that DecidingToken picks in the range and looks at its two sides only where
// their types matter. Returns that token's code, or 0 with `out` untouched when there is none.
std::int32_t InferFormulaResultType(const FormulaProgram& program, std::int32_t from, std::int32_t to,
                                    FormulaValue& out) {
  if (from < 0 || to < from || to >= MaxFormulaTokens) return 0;
  int depth = 0;
  const std::int32_t at = DecidingToken(program, from, to, depth);
  if (at < 0) {
    // Outer brackets are peeled off one pair at a time, so "((a))" ends at a.
    if (depth == 0 && program.tokens[static_cast<std::size_t>(from)].code == TokOpen &&
        program.tokens[static_cast<std::size_t>(to)].code == TokClose)
      return InferFormulaResultType(program, from + 1, to - 1, out);
    return 0;
  }
  const int code = program.tokens[static_cast<std::size_t>(at)].code;
  if (code == TokNumber || code == TokPower || code == TokDivide || code == TokMinus ||
      (code >= TokFirstMathFunction && code <= TokLastMathFunction) || code == 50 || code == 51 ||
      code == 59 || code == 61 || (code >= 64 && code <= 69) || code == 71) {
    out.type = FormulaNumber;
  } else if (code == TokText || IsTextFunction(code)) {
    out.type = FormulaTextValue;
  } else if (code == TokColumn) {
    const std::int16_t slot = program.tokens[static_cast<std::size_t>(at)].argument;
    const bool text = slot >= 0 && slot < MaxFormulaSlots && program.numerators[slot] == TypeText;
    out.type = text ? FormulaTextValue : FormulaOtherColumn;
  } else if (code == TokPlus || code == TokMultiply || (code >= TokEqual && code <= TokNotEqual)) {
    FormulaValue left;
    FormulaValue right;
    InferFormulaResultType(program, from, at - 1, left);
    InferFormulaResultType(program, at + 1, to, right);
    std::int32_t a = left.type;
    std::int32_t b = right.type;
    if (a == b) {
      out.type = a;
    } else if (code == TokMultiply) {
      // A text on either side makes the product a text: a text times 3 is a text, a non-text
      // column times 3 a number.
      out.type = (a == FormulaTextValue || b == FormulaTextValue) ? FormulaTextValue : FormulaNumber;
    } else {
      // A non-text column takes over the type of the other side, so with a text it gives a text
      // and with a number a number. A text with a number gives a number.
      if (a == FormulaOtherColumn) a = b;
      if (b == FormulaOtherColumn) b = a;
      out.type = (a == FormulaTextValue && b == FormulaTextValue) ? FormulaTextValue : FormulaNumber;
    }
  }
  return code;
}
