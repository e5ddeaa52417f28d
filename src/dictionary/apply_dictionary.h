#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "dictionary/dictionary_store.h"

namespace talvora {

// Each rule works on the previous rule's result, so rules whose replacements hold their own or a
// later rule's spoken form multiply the text. To keep a dictation's time and memory bounded, a
// rule whose result would be longer than this many bytes is left out (the text stays as it was
// before that rule): the dictated text's length times kDictionaryGrowthFactor plus
// kDictionaryGrowthSlack, at most kDictionaryMaxBytes, and never less than the dictated text.
constexpr std::size_t kDictionaryGrowthFactor = 8;
constexpr std::size_t kDictionaryGrowthSlack = 16 * 1024;
constexpr std::size_t kDictionaryMaxBytes = 4 * 1024 * 1024;
std::size_t dictionary_result_limit(std::size_t dictated_bytes);

// Applies each rule in turn to the whole text: leftmost, non-overlapping matches replaced, the
// inserted text never searched again by the same rule; an empty `spoken` is skipped, and so is
// a rule whose result would pass dictionary_result_limit of the given text.
std::string apply_dictionary(std::string_view text, const std::vector<DictEntry>& rules);

}  // namespace talvora
