// Runs the dictionary rules on arbitrary bytes: the input is split at 0x00 bytes into the text and
// then (spoken, replacement, flags) triples. The function must not crash, must return text that
// is valid UTF-8 whenever the text and every applied rule were, must leave a text alone when no
// rule applies, and must keep its result within the limit that bounds a dictation's work.
#include <unicode/utf8.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "dictionary/apply_dictionary.h"

namespace {

bool valid_utf8(std::string_view text) {
  std::int32_t at = 0;
  const auto length = static_cast<std::int32_t>(text.size());
  while (at < length) {
    UChar32 c = 0;
    U8_NEXT(text.data(), at, length, c);
    if (c < 0) return false;
  }
  return true;
}

std::vector<std::string_view> split_at_nul(std::string_view data) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= data.size(); ++i) {
    if (i == data.size() || data[i] == '\0') {
      parts.push_back(data.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = split_at_nul(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string_view text = parts[0];
  std::vector<talvora::DictEntry> rules;
  bool all_valid = valid_utf8(text);
  bool any_applicable = false;
  for (std::size_t i = 1; i + 1 < parts.size() && rules.size() < 16; i += 3) {
    talvora::DictEntry rule;
    rule.spoken = std::string(parts[i]);
    rule.replacement = std::string(parts[i + 1]);
    const unsigned flags = i + 2 < parts.size() && !parts[i + 2].empty()
                               ? static_cast<unsigned char>(parts[i + 2][0])
                               : 0u;
    rule.case_sensitive = (flags & 1u) != 0;
    rule.enabled = (flags & 2u) == 0;
    const bool applicable = rule.enabled && !rule.spoken.empty();
    if (applicable) {
      any_applicable = true;
      all_valid = all_valid && valid_utf8(rule.spoken) && valid_utf8(rule.replacement);
    }
    rules.push_back(std::move(rule));
  }

  const std::string out = talvora::apply_dictionary(text, rules);
  if (all_valid && !valid_utf8(out)) std::abort();
  if (!any_applicable && out != text) std::abort();
  if (out.size() > talvora::dictionary_result_limit(text.size())) std::abort();
  return 0;
}
