#pragma once
// The character-class token splitter shared by the SQL tokenizer, the LOOKUP
// column parser and the IN and BETWEEN value lists. Each caller passes its own
// sets of characters; a character belongs to a set when it occurs in that text,
// and the i-th group closer belongs to the i-th group opener.

#include <string>
#include <string_view>
#include <vector>

// Appends the tokens of `text` to `tokens` (empty tokens never). Returns -1
// when the text split cleanly, 0 on a group closer outside any group or a group
// left open at the end; the tokens appended until then stay.
int SplitTokens(std::u16string_view text, std::u16string_view separators,
                std::u16string_view operators, std::u16string_view singleOperators,
                std::u16string_view groupOpeners, std::u16string_view groupClosers,
                std::u16string_view quoteOpeners, std::u16string_view quoteClosers,
                std::vector<std::u16string>& tokens);
