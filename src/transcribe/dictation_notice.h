#pragma once
// The notice of a dictation that completed but fell short of what the user asked for: its text
// was typed (or not) and yet its rules were not applied or its history row was not stored.
#include <optional>
#include <string>

namespace talvora {

struct DictationShortfall {
  bool typed = false;                      // the text went into the focused window
  std::optional<std::string> rules_error;  // why the dictionary rules could not be read
  std::optional<std::string> row_error;    // why the history row was not stored
};

// None when nothing fell short; otherwise one sentence that says what happened and why, e.g.
// "Typed, but not kept in the history: database or disk is full".
std::optional<std::string> shortfall_notice(const DictationShortfall& shortfall);

}  // namespace talvora
