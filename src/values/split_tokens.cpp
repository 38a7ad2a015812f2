/*
 * Cuts a text into tokens in one pass. Ordinary characters gather in a pending token, which
 * separators, quotes, group openers and changes between operator and ordinary characters flush. A
 * group's contents come out uncut between its opener and closer.
 */
#include "values/split_tokens.h"

namespace {

bool In(std::u16string_view set, char16_t c) {
  return set.find(c) != std::u16string_view::npos;
}

void Flush(std::u16string& current, std::vector<std::u16string>& tokens) {
  if (current.empty()) return;
  // A moved-from string has no fixed content; the clear makes it empty for the next token.
  tokens.push_back(std::move(current));
  current.clear();
}

}  // namespace

int SplitTokens(std::u16string_view text, std::u16string_view separators,
                std::u16string_view operators, std::u16string_view singleOperators,
                std::u16string_view groupOpeners, std::u16string_view groupClosers,
                std::u16string_view quoteOpeners, std::u16string_view quoteClosers,
                std::vector<std::u16string>& tokens) {
  std::u16string current;
  int depth = 0;
  bool inQuote = false;       // a quote inside a group
  char16_t groupOpener = 0;   // the opener and closer of the open group
  char16_t groupCloser = 0;
  bool groupHasCloser = false;

  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (depth > 0) {
      // Inside a quote no opener or closer counts, so a ")" quoted within a group does not end it.
      if (inQuote) {
        if (In(quoteClosers, c)) inQuote = false;
      } else if (In(quoteOpeners, c)) {
        inQuote = true;
      } else if (c == groupOpener && groupOpener != groupCloser) {
        ++depth;
      } else if (groupHasCloser && c == groupCloser && depth == 1) {
        depth = 0;
        // An empty group adds only its opener; the closer is appended just after contents.
        if (!current.empty()) {
          Flush(current, tokens);
          tokens.push_back(std::u16string(1, c));
        }
        continue;  // the closer is not part of the group's contents
      } else if (groupHasCloser && c == groupCloser) {
        --depth;
      }
      current += c;
      continue;
    }

    if (In(groupClosers, c)) return 0;
    if (In(quoteOpeners, c)) {
      Flush(current, tokens);
      std::u16string quoted(1, c);
      std::size_t j = i + 1;
      for (; j < text.size(); ++j) {
        quoted += text[j];
        if (In(quoteClosers, text[j])) break;
      }
      tokens.push_back(std::move(quoted));
      // A quote without a closer takes the rest of the text, and the split still counts as clean.
      i = j < text.size() ? j : text.size();
      continue;
    }
    if (const std::size_t k = groupOpeners.find(c); k != std::u16string_view::npos) {
      Flush(current, tokens);
      tokens.push_back(std::u16string(1, c));
      depth = 1;
      inQuote = false;
      groupOpener = c;
      groupHasCloser = k < groupClosers.size();
      groupCloser = groupHasCloser ? groupClosers[k] : 0;
      continue;
    }
    if (In(separators, c)) {
      Flush(current, tokens);
      continue;
    }
    if (In(operators, c)) {
      // With "<" and "=" as operators but not single ones, "a<=b" gives "a", "<=", "b"; a single
      // operator never joins a neighbour.
      const bool joins = !current.empty() && In(operators, current.back()) &&
                         !In(singleOperators, current.back()) && !In(singleOperators, c);
      if (joins) {
        current += c;
      } else {
        Flush(current, tokens);
        current += c;
        if (In(singleOperators, c)) Flush(current, tokens);
      }
      continue;
    }
    if (!current.empty() && In(operators, current.back())) Flush(current, tokens);
    current += c;
  }
  Flush(current, tokens);
  return depth > 0 ? 0 : -1;
}
