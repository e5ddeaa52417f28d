#pragma once
// Trimming by the Unicode White_Space property (blanks, tabs, line breaks, no-break and
// ideographic spaces and the others), for texts that users type.
#include <string_view>

namespace talvora {

bool is_white_space(char32_t code_point);
// The text without white space at either end; inner white space and invalid UTF-8 stay.
std::string_view trim_white_space(std::string_view text);

}  // namespace talvora
