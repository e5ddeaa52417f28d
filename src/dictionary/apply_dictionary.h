#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "dictionary/dictionary_store.h"

namespace talvora {

// Applies each rule in turn to the whole text: leftmost, non-overlapping matches replaced, the
// inserted text never searched again by the same rule; an empty `spoken` is skipped.
std::string apply_dictionary(std::string_view text, const std::vector<DictEntry>& rules);

}  // namespace talvora
