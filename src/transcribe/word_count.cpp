#include "transcribe/word_count.h"

#include <unicode/utf8.h>

#include "core/white_space.h"

namespace talvora {

std::int64_t count_words(std::string_view text_utf8) {
  std::int64_t words = 0;
  bool in_word = false;
  const auto* s = reinterpret_cast<const std::uint8_t*>(text_utf8.data());
  const auto length = static_cast<std::int32_t>(text_utf8.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    // An invalid sequence (c < 0) is not white space: it belongs to a word.
    const bool space = c >= 0 && is_white_space(static_cast<char32_t>(c));
    if (!space && !in_word) ++words;
    in_word = !space;
  }
  return words;
}

}  // namespace talvora
