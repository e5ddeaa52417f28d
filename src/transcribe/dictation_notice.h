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
  // Nothing was typed: the window's input method converts keys (or its state was not readable).
  bool input_method_converts = false;
};

// None when nothing fell short; otherwise one sentence that says what happened and why, e.g.
// "Typed, but not kept in the history: database or disk is full"; a typing held back for an
// input method says so first, and what the user can do.
std::optional<std::string> shortfall_notice(const DictationShortfall& shortfall);

}  // namespace talvora
