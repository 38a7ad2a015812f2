#pragma once
// Splitting a command line into its parameters.

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Blanks (spaces and tabs) separate the parameters. A double quote starts or
// ends a quoted run, in which blanks are kept; the quotes themselves are
// removed. A quoted run joins the text beside it («a"b c"d» is the one
// parameter «ab cd») and makes a parameter even when it is empty («""»); a
// quote that is never closed runs to the end of the line.
std::vector<std::u16string> SplitCommandLine(std::u16string_view line);

}  // namespace platform
