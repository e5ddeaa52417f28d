#include "dictionary/apply_dictionary.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/edits.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>

namespace talvora {
namespace {

constexpr std::int32_t kNoBoundary = -1;

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// A text's Unicode default lower-case form (root locale, so no language-specific mappings), with
// the way back from each byte of the lower-cased copy to the character of the text that made it.
class LoweredText {
 public:
  static std::optional<LoweredText> of(std::string_view text) {
    LoweredText lowered;
    if (is_ascii(text)) {  // ASCII keeps every byte in place
      lowered.lower_ = ascii_lower(text);
      lowered.identity_ = true;
      return lowered;
    }
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
      return std::nullopt;
    }
    icu::Edits edits;
    UErrorCode status = U_ZERO_ERROR;
    icu::StringByteSink<std::string> sink(&lowered.lower_);
    icu::CaseMap::utf8ToLower("root", 0,
                              icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())),
                              sink, &edits, status);
    if (U_FAILURE(status)) return std::nullopt;
    if (!lowered.map_back(text, edits)) return std::nullopt;
    return lowered;
  }

  const std::string& lower() const { return lower_; }

  // The offset in the original text where the character producing lower()[offset] begins, or
  // nothing when `offset` falls inside the lower-case form of one character.
  std::optional<std::size_t> source_offset(std::size_t offset) const {
    if (identity_) return offset;
    const std::int32_t source = source_at_[offset];
    if (source == kNoBoundary) return std::nullopt;
    return static_cast<std::size_t>(source);
  }

 private:
  bool map_back(std::string_view text, const icu::Edits& edits) {
    source_at_.assign(lower_.size() + 1, kNoBoundary);
    UErrorCode status = U_ZERO_ERROR;
    auto it = edits.getFineIterator();
    while (it.next(status)) {
      const std::int32_t source = it.sourceIndex();
      const std::int32_t dest = it.destinationIndex();
      if (it.hasChange()) {
        source_at_[static_cast<std::size_t>(dest)] = source;
        continue;
      }
      // Unchanged bytes map one to one; mark where each of their characters begins. Ill-formed
      // bytes are passed through unchanged and count as characters of their own.
      const std::int32_t end = source + it.oldLength();
      std::int32_t at = source;
      while (at < end) {
        source_at_[static_cast<std::size_t>(dest + (at - source))] = at;
        UChar32 ignored = 0;
        U8_NEXT(text.data(), at, end, ignored);
        (void)ignored;
      }
    }
    if (U_FAILURE(status)) return false;
    source_at_[lower_.size()] = static_cast<std::int32_t>(text.size());
    return true;
  }

  std::string lower_;
  bool identity_ = false;
  std::vector<std::int32_t> source_at_;  // lower_.size() + 1 entries
};

std::optional<std::string> lower_case(std::string_view text) {
  if (is_ascii(text)) return ascii_lower(text);
  auto lowered = LoweredText::of(text);
  if (!lowered) return std::nullopt;
  return lowered->lower();
}

// The C library's substring search skips far ahead on text that holds no match, which is what
// most rules meet in a transcript.
std::size_t find_bytes(std::string_view haystack, std::string_view needle, std::size_t from) {
  const char* start = haystack.data() + from;
  const void* hit = ::memmem(start, haystack.size() - from, needle.data(), needle.size());
  if (hit == nullptr) return std::string_view::npos;
  return static_cast<std::size_t>(static_cast<const char*>(hit) - haystack.data());
}

// Replaces the leftmost non-overlapping occurrences of `needle` in `haystack` (the text itself or
// its lower-cased copy); `to_source` carries a haystack offset back to the text, or refuses one
// that would cut a character apart. Gives nothing when no occurrence was replaced, and nothing as
// soon as the result would pass `limit` bytes (the result only grows, so it is never built past
// the limit).
template <class ToSource>
std::optional<std::string> replace_occurrences(std::string_view text, std::string_view haystack,
                                               std::string_view needle,
                                               std::string_view replacement, std::size_t limit,
                                               ToSource to_source) {
  std::string out;
  bool replaced = false;
  std::size_t scan = 0;    // in the haystack
  std::size_t copied = 0;  // in the text: everything before it is in `out`
  while (scan <= haystack.size()) {
    const std::size_t found = find_bytes(haystack, needle, scan);
    if (found == std::string_view::npos) break;
    const std::optional<std::size_t> begin = to_source(found);
    const std::optional<std::size_t> end = to_source(found + needle.size());
    if (!begin || !end) {
      scan = found + 1;
      continue;
    }
    const std::size_t before = *begin - copied;
    if (out.size() + before + replacement.size() > limit) return std::nullopt;
    if (!replaced) out.reserve(text.size());
    out.append(text.substr(copied, before));
    out.append(replacement);
    copied = *end;
    scan = found + needle.size();
    replaced = true;
  }
  if (!replaced || out.size() + (text.size() - copied) > limit) return std::nullopt;
  out.append(text.substr(copied));
  return out;
}

// The working text's lower-cased copy, made when a case-insensitive rule first needs it and kept
// until a rule changes the working text (the copy is a function of the text alone).
class LowerCache {
 public:
  const LoweredText* get(std::string_view text) {
    if (!valid_) {
      lowered_ = LoweredText::of(text);
      valid_ = true;
    }
    return lowered_ ? &*lowered_ : nullptr;
  }
  void reset() { valid_ = false; }

 private:
  bool valid_ = false;
  std::optional<LoweredText> lowered_;
};

std::optional<std::string> apply_exact(std::string_view text, const DictEntry& rule,
                                       std::size_t limit) {
  return replace_occurrences(text, text, rule.spoken, rule.replacement, limit,
                             [](std::size_t offset) { return std::optional<std::size_t>(offset); });
}

std::optional<std::string> apply_ignoring_case(std::string_view text, const DictEntry& rule,
                                               std::size_t limit, LowerCache& cache) {
  const auto needle = lower_case(rule.spoken);
  if (!needle || needle->empty()) return std::nullopt;
  const LoweredText* lowered = cache.get(text);
  if (lowered == nullptr) return std::nullopt;
  return replace_occurrences(
      text, lowered->lower(), *needle, rule.replacement, limit,
      [lowered](std::size_t offset) { return lowered->source_offset(offset); });
}

}  // namespace

std::size_t dictionary_result_limit(std::size_t dictated_bytes) {
  const std::size_t grown =
      dictated_bytes > (kDictionaryMaxBytes - kDictionaryGrowthSlack) / kDictionaryGrowthFactor
          ? kDictionaryMaxBytes
          : dictated_bytes * kDictionaryGrowthFactor + kDictionaryGrowthSlack;
  return std::max(dictated_bytes, grown);
}

std::string apply_dictionary(std::string_view text, const std::vector<DictEntry>& rules) {
  const std::size_t limit = dictionary_result_limit(text.size());
  std::string working(text);
  LowerCache lowered;
  for (const auto& rule : rules) {
    if (!rule.enabled || rule.spoken.empty()) continue;
    auto changed = rule.case_sensitive ? apply_exact(working, rule, limit)
                                       : apply_ignoring_case(working, rule, limit, lowered);
    if (changed) {
      working = std::move(*changed);
      lowered.reset();
    }
  }
  return working;
}

}  // namespace talvora
