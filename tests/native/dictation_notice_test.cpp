/*
 * Checks the user's notice against a table of shortfalls, from none, which gives no notice, to
 * both kinds at once, which share one sentence.
 */
#include "transcribe/dictation_notice.h"

#include <gtest/gtest.h>

namespace talvora {
namespace {

TEST(DictationNotice, SaysWhatWasTypedWhatWasNotKeptAndWhy) {
  struct Case {
    DictationShortfall shortfall;
    std::optional<std::string> notice;
  };
  const std::string full = "database or disk is full";
  const std::string no_table = "no such table: dictionary";
  for (const auto& c : {
           // The three values are whether the text was typed, the error that kept the rules from
           // being read, and the error that kept the row out of the history.
           Case{{true, std::nullopt, std::nullopt}, std::nullopt},
           Case{{true, std::nullopt, full}, "Typed, but not kept in the history: " + full},
           // Typing off, failed, or nothing to type.
           Case{{false, std::nullopt, full}, "Transcribed, but not kept in the history: " + full},
           Case{{true, no_table, std::nullopt}, "Typed without your dictionary rules: " + no_table},
           Case{{false, no_table, full},
                "Transcribed without your dictionary rules (" + no_table +
                    ") and not kept in the history (" + full + ")"},
       }) {
    EXPECT_EQ(shortfall_notice(c.shortfall), c.notice);
  }
}

}  // namespace
}  // namespace talvora
