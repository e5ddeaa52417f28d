/*
 * Prepares a transcript for typing and hands it to the program-wide typer. `inject_text` decodes
 * the UTF-8, filters out control characters, and turns an incomplete delivery into an error.
 */
#include "inject/inject.h"

#include <fmt/format.h>
#include <unicode/utf8.h>

#include "core/utf8.h"
#include "platform/key_injector.h"

namespace talvora {

std::u32string decode_utf8(std::string_view text) {
  // Repairing first matters: `U8_NEXT` gives a negative value for a malformed sequence, which the
  // cast below would turn into a bogus character.
  const std::string valid = utf8_lossy(text);
  const auto* s = reinterpret_cast<const std::uint8_t*>(valid.data());
  const auto length = static_cast<std::int32_t>(valid.size());
  std::u32string out;
  out.reserve(valid.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    out.push_back(static_cast<char32_t>(c));
  }
  return out;
}

std::u32string typeable_text(std::u32string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (char32_t c : text) {
    // Carriage return is dropped too, so "\r\n" types one line feed.
    const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
    if (!control || c == U'\t' || c == U'\n') out.push_back(c);
  }
  return out;
}

void end_typing_waits_by(std::chrono::steady_clock::time_point deadline) {
  platform::program_typer().end_waits_by(deadline);
}

Result<void> inject_text(std::string_view text_utf8) {
  const auto outcome = platform::program_typer().type(typeable_text(decode_utf8(text_utf8)));
  if (outcome.sent != outcome.total) {
    return make_error(fmt::format("XTest sent {} of {} events", outcome.sent, outcome.total));
  }
  return {};
}

}  // namespace talvora
