/*
 * Cuts a SQL text into parts and inserts their tokens behind the list's current token, dropping BY
 * and ALL. The clause in force moves on with each clause keyword, labels the tokens and decides
 * which keywords count as such. An aggregate's argument arrives from the splitter as one part and
 * goes through TokenizeSql again, into the same list. Errors found in the loop do not stop it; the
 * first one is kept and returned.
 */
#include "query/parsing/sql_tokenizer.h"

#include <string>
#include <vector>

#include "platform/core/case_map.h"
#include "values/split_tokens.h"

namespace {

// The character classes of SQL texts: an apostrophe quotes only inside
// parentheses; outside them it is a closer and fails the split.
constexpr std::u16string_view SqlSeparators = u" ,";
constexpr std::u16string_view SqlOperators = u".=!<>+-*/";
constexpr std::u16string_view SqlSingleOperators = u"+-*.";
constexpr std::u16string_view SqlGroupOpeners = u"'{(";
constexpr std::u16string_view SqlGroupClosers = u"'})";
constexpr std::u16string_view SqlQuoteOpeners = u"'[\"";
constexpr std::u16string_view SqlQuoteClosers = u"']\"";

// The clause a clause keyword switches to; 0 for every other code.
std::int16_t ClauseOfKeyword(std::int16_t code) {
  switch (code) {
    case CodeUpdate: return ClauseUpdate;
    case CodeSelect: return ClauseSelect;
    case CodeFrom: return ClauseFrom;
    case CodeWhere: return ClauseWhere;
    case CodeOrder: return ClauseOrderBy;
    case CodeGroup: return ClauseGroupBy;
    case CodeHaving: return ClauseHaving;
    default: return ClauseNone;
  }
}

void InsertToken(TokenList& list, std::int16_t clause, std::u16string text, std::int16_t code) {
  // With current at -1 the token goes to the front; otherwise it goes right behind the current
  // one, and the tokens further back keep their order after it.
  const std::size_t at = static_cast<std::size_t>(list.current + 1);
  list.tokens.insert(list.tokens.begin() + static_cast<std::ptrdiff_t>(at),
                     SqlToken{clause, std::move(text), code});
  ++list.current;
}

}  // namespace

std::int32_t TokenizeSql(std::u16string_view text, TokenList& list, std::int16_t clause,
                         std::int8_t topLevel) {
  std::vector<std::u16string> parts;
  if (SplitTokens(text, SqlSeparators, SqlOperators, SqlSingleOperators, SqlGroupOpeners,
                  SqlGroupClosers, SqlQuoteOpeners, SqlQuoteClosers, parts) != -1) {
    return TokenizeSplitError;
  }
  if (list.current < -1 || list.current >= static_cast<std::int32_t>(list.tokens.size())) {
    list.current = static_cast<std::int32_t>(list.tokens.size()) - 1;
  }

  std::int32_t result = TokenizeOk;
  // A later finding never hides an earlier one.
  auto fail = [&result](std::int32_t code) {
    if (result == TokenizeOk) result = code;
  };

  std::int16_t previous = ClauseNone;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::u16string lower = platform::ToLower(parts[i]);
    std::int16_t code = CodeWord;
    std::int8_t takesArgument = 0;
    for (const SqlKeyword& keyword : SqlKeywords) {
      takesArgument = keyword.takesArgument;
      if (keyword.word == lower) {
        code = keyword.code;
        if (const std::int16_t switched = ClauseOfKeyword(code); switched != ClauseNone) {
          clause = switched;
        }
        // A keyword bound to another clause is only a word here, but the search goes on, since a
        // later row may hold the same word for the clause in force.
        if (keyword.clause > 0 && clause > 0 && keyword.clause != clause) {
          code = CodeWord;
        } else if (code > CodeWord) {
          break;
        }
      }
      if (keyword.code == CodeSemicolon) break;
    }

    // Clause codes may stay or rise from one part to the next but not fall; this comparison is the
    // whole order check.
    if (clause < previous) fail(TokenizeOrderError);

    if (takesArgument == 1 && code != CodeWord) {
      if (i + 1 >= parts.size()) {
        fail(TokenizeOrderError);
      } else if (parts[i + 1] == u"(") {
        // count(id) comes as four parts: count, (, id and ). With i on count, the argument is at i
        // + 2 and the closer at i + 3; adding 3 leaves the loop's own step to pass the closer.
        const bool closed = i + 3 < parts.size() && parts[i + 3] == u")";
        InsertToken(list, clause, {}, code);
        if (closed) {
          // The argument's tokens follow the aggregate word in its place.
          fail(TokenizeSql(parts[i + 2], list, clause, 0));
          i += 3;
        } else {
          fail(TokenizeOrderError);
          i += 1;
        }
        previous = clause;
        continue;
      } else {
        code = CodeWord;  // not a call: the word is a name
      }
    }

    if (code == CodeBy) {
      const bool afterGroupOrOrder =
          list.current >= 0 && (list.tokens[static_cast<std::size_t>(list.current)].code == CodeOrder ||
                                list.tokens[static_cast<std::size_t>(list.current)].code == CodeGroup);
      if (!afterGroupOrOrder) fail(TokenizeSplitError);
    } else if (code != CodeAll) {
      // Words keep their spelling as written; a keyword is stored by its code with an empty text.
      InsertToken(list, clause, code == CodeWord ? parts[i] : std::u16string(), code);
    }
    previous = clause;
  }

  if (topLevel != 0 && result == TokenizeOk) {
    InsertToken(list, ClauseNone, {}, CodeEnd);
    InsertToken(list, ClauseNone, {}, CodeEnd);
  }
  return result;
}
