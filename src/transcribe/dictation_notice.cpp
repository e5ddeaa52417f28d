/*
 * Joins the reasons a finished dictation fell short into one sentence.
 */
#include "transcribe/dictation_notice.h"

namespace talvora {

std::optional<std::string> shortfall_notice(const DictationShortfall& shortfall) {
  const auto& rules = shortfall.rules_error;
  const auto& row = shortfall.row_error;
  if (!rules && !row) return std::nullopt;
  std::string notice = shortfall.typed ? "Typed" : "Transcribed";
  if (rules && row) {
    // With both reasons each goes in brackets: "Typed without your dictionary rules (locked) and
    // not kept in the history (disk full)".
    return notice + " without your dictionary rules (" + *rules +
           ") and not kept in the history (" + *row + ")";
  }
  if (rules) return notice + " without your dictionary rules: " + *rules;
  return notice + ", but not kept in the history: " + *row;
}

}  // namespace talvora
