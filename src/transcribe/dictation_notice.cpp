#include "transcribe/dictation_notice.h"

namespace talvora {
namespace {

std::optional<std::string> rules_or_row_notice(const DictationShortfall& shortfall) {
  const auto& rules = shortfall.rules_error;
  const auto& row = shortfall.row_error;
  if (!rules && !row) return std::nullopt;
  std::string notice = shortfall.typed ? "Typed" : "Transcribed";
  if (rules && row) {
    return notice + " without your dictionary rules (" + *rules +
           ") and not kept in the history (" + *row + ")";
  }
  if (rules) return notice + " without your dictionary rules: " + *rules;
  return notice + ", but not kept in the history: " + *row;
}

}  // namespace

std::optional<std::string> shortfall_notice(const DictationShortfall& shortfall) {
  auto rest = rules_or_row_notice(shortfall);
  if (!shortfall.input_method_converts) return rest;
  std::string notice =
      "Not typed: an input method is converting keys in that window; switch it to direct input";
  if (!shortfall.row_error) notice += ", or copy the text from the history";
  if (rest) notice += ". " + *rest;
  return notice;
}

}  // namespace talvora
