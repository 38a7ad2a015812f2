/*
 * Splits a line at spaces and tabs outside double quotes in one pass, dropping the quotes; an
 * unclosed quote runs to the end.
 */
#include "platform/core/command_line.h"

namespace platform {

std::vector<std::u16string> SplitCommandLine(std::u16string_view line) {
  std::vector<std::u16string> parameters;
  std::u16string current;
  bool inParameter = false;  // something (text or a quote) belongs to `current`
  bool quoted = false;
  for (char16_t c : line) {
    if (c == u'"') {
      quoted = !quoted;
      // Set even without text, so "" yields an empty parameter.
      inParameter = true;
    } else if (!quoted && (c == u' ' || c == u'\t')) {
      if (inParameter) parameters.push_back(std::move(current));
      // A moved-from string has unspecified contents, so it is emptied before reuse.
      current.clear();
      inParameter = false;
    } else {
      current += c;
      inParameter = true;
    }
  }
  if (inParameter) parameters.push_back(std::move(current));
  return parameters;
}

}  // namespace platform
