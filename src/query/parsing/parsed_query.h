#pragma once
// The token list of an SQL text and the parse result of one SELECT.
//
// What must stay true:
// 1. A token's `clause` is the clause in force when it was read; keyword tokens
//    and end markers have an empty `text`, word tokens (code 1) keep theirs as
//    written.
// 2. A top-level token list that tokenized cleanly ends with two end markers
//    (code -1, clause 0); the clause parsers read up to two tokens past the
//    last token of a clause and rely on them.
// 3. `current` is the index of the token behind which the tokenizer inserts
//    next (-1: in front of the first); every inserted token becomes current.
// 4. `available` is empty after parsing; the executor and the formula compiler
//    fill it.

#include <cstdint>
#include <string>
#include <vector>

#include "formula/available_column.h"
#include "values/sql_keywords.h"

struct SqlToken {
  std::int16_t clause = ClauseNone;
  std::u16string text;
  std::int16_t code = CodeWord;
};

struct TokenList {
  std::vector<SqlToken> tokens;
  std::int32_t current = -1;
};

inline constexpr std::int32_t FromSingle = 1;
inline constexpr std::int32_t FromJoin = 21;
inline constexpr std::int32_t FromLeftJoin = 22;
inline constexpr std::int32_t FromRightJoin = 23;

struct FromItem {
  std::u16string alias;
  std::u16string source;  // a table name, a saved-query name or a subquery text
  std::int32_t kind = FromSingle;
  std::u16string leftSource;  // leftSource ... rightKey: joins only
  std::u16string leftKey;
  std::u16string rightSource;
  std::u16string rightKey;
};

// Select-list kinds: the code of the item's first token.
inline constexpr std::int8_t SelectColumn = CodeWord;
inline constexpr std::int8_t SelectComputed = CodeOpen;
inline constexpr std::int8_t SelectLookup = CodeLookup;

// The function of an output column (`AggregateCode`), and the aggregate a
// select item names. An aggregate carries the token code of its keyword, so
// that a select item's kind, the code of its first token, names its
// aggregate as it stands (`AggregateOf`). Plain, Group and CountRows are
// no aggregate a select item names.
enum class AggregateFunction : std::int8_t {
  Plain = 0,          // a column shown as it is read
  Group = CodeGroup,  // a GROUP BY column
  Sum = CodeSum,
  Avg = CodeAvg,
  Min = CodeMin,
  Max = CodeMax,
  First = CodeFirst,
  Last = CodeLast,
  Count = CodeCount,
  // count(*): counts the rows of a group, not the values of the column it
  // happens to sit on.
  CountRows = 42,
};

// The aggregate of a select item's kind; Plain for a kind that is none.
constexpr AggregateFunction AggregateOf(std::int8_t kind) {
  return kind >= CodeSum && kind <= CodeCount ? static_cast<AggregateFunction>(kind) : AggregateFunction::Plain;
}
constexpr bool IsAggregate(std::int8_t kind) { return AggregateOf(kind) != AggregateFunction::Plain; }

struct SelectItem {
  std::u16string table;
  std::u16string field;  // column, aggregate argument, expression or LOOKUP text
  std::u16string alias;
  // Select list: SelectColumn, SelectComputed, an aggregate code or
  // SelectLookup; GROUP BY: 1; ORDER BY: 1 ascending, -1 descending.
  std::int8_t kind = 1;
};

// The operator of a closing-parenthesis condition item.
inline constexpr std::int8_t OperatorGroupClose = 3;

// Connectors: 1 AND (also after the last condition), 2 OR; negative when the
// condition, or for a closing item the whole group, is negated.
inline constexpr std::int16_t ConnectorAnd = 1;
inline constexpr std::int16_t ConnectorOr = 2;

struct ConditionItem {
  std::u16string table;
  std::u16string field;
  std::int8_t operator_ = 0;  // a keyword code 4..12, or OperatorGroupClose
  std::u16string value;
  std::int16_t connector = ConnectorAnd;
  std::int16_t depth = 0;
};

inline constexpr std::uint8_t DistinctOn = 255;

struct ParsedQuery {
  std::vector<FromItem> from;
  std::vector<SelectItem> select;
  std::vector<AvailableColumn> available;
  std::vector<SelectItem> group;
  std::vector<SelectItem> order;
  std::vector<ConditionItem> having;
  std::vector<ConditionItem> where;
  std::int32_t top = 0;       // 0: no TOP
  std::uint8_t distinct = 0;  // DistinctOn for DISTINCT
};
