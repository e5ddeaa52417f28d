#pragma once
#include <cstdint>
#include <string_view>

namespace talvora {

// The number of maximal runs of characters without the Unicode White_Space property.
std::int64_t count_words(std::string_view text_utf8);

}  // namespace talvora
