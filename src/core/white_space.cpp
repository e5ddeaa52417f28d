/*
 * Strips white space from both ends of UTF-8 text without copying, so the result points into the
 * caller's text. Two helpers decode one character with ICU, forwards or backwards, and
 * trim_white_space steps with them until they find no white space.
 */
#include "core/white_space.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace talvora {
namespace {

// Length of the white-space character that starts at `i`, or 0.
std::size_t white_space_at(std::string_view text, std::size_t i) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  auto offset = static_cast<std::int32_t>(i);
  UChar32 c = 0;
  // U8_NEXT moves offset past the character and makes c negative for ill-formed bytes, which
  // therefore end the trimming.
  U8_NEXT(bytes, offset, length, c);
  if (c < 0 || !is_white_space(static_cast<char32_t>(c))) return 0;
  return static_cast<std::size_t>(offset) - i;
}

// Start of the white-space character that ends just before `end`, or `end` when there is none.
std::size_t white_space_before(std::string_view text, std::size_t end) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  auto offset = static_cast<std::int32_t>(end);
  UChar32 c = 0;
  U8_PREV(bytes, 0, offset, c);
  if (c < 0 || !is_white_space(static_cast<char32_t>(c))) return end;
  return static_cast<std::size_t>(offset);
}

}  // namespace

bool is_white_space(char32_t code_point) {
  return u_hasBinaryProperty(static_cast<UChar32>(code_point), UCHAR_WHITE_SPACE) != 0;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t step = white_space_at(text, begin);
    if (step == 0) break;
    begin += step;
  }
  std::size_t end = text.size();
  // For a text of blanks only, begin has already reached the end, so this loop is skipped and the
  // result is empty.
  while (end > begin) {
    const std::size_t start = white_space_before(text, end);
    if (start == end) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace talvora
