/*
 * Feeds binding texts to `parse_binding` from a table, one test per row. A row that names a code
 * expects that chord; a row with an empty code expects a refusal with exactly the given message.
 */
#include <gtest/gtest.h>

#include <string>

#include "hotkey/binding.h"

namespace talvora {
namespace {

// For a refused text `modifiers` is not compared, and for an accepted one `error` is not.
struct BindingCase {
  std::string text;
  unsigned modifiers;
  std::string code;  // empty when the text is refused
  // The message quotes the offending part trimmed and with ASCII letters lowered: "Ctrl+PageUp"
  // reports `pageup`, while a capital É comes back unchanged.
  std::string error;
};

class ParseBinding : public ::testing::TestWithParam<BindingCase> {};

TEST_P(ParseBinding, GivesTheChordOrTheExactRefusal) {
  const auto& c = GetParam();
  auto chord = parse_binding(c.text);
  if (c.code.empty()) {
    ASSERT_FALSE(chord.ok()) << c.text;
    EXPECT_EQ(chord.error(), c.error);
  } else {
    // Has to stop the test on failure, since the lines below read the chord through `->`.
    ASSERT_TRUE(chord.ok()) << c.text << ": " << chord.error();
    EXPECT_EQ(chord->modifiers, c.modifiers) << c.text;
    EXPECT_EQ(chord->code, c.code) << c.text;
  }
}

constexpr unsigned kAlt = kModAlt, kCtrl = kModControl, kShift = kModShift, kSuper = kModSuper;

// Parts are split at '+', trimmed (Unicode spaces included) and matched without regard to case.
// Modifiers may repeat, and the last key wins: "A+B" gives KeyB. A bad part anywhere refuses the
// whole text, even after a valid key, as in "Ctrl+X+Bad". An empty part counts as a bad key, so
// "Ctrl+" is an unsupported key, while "Ctrl+Shift" has valid parts but no key. Function keys run
// from F1 to F12, without leading zeros.
INSTANTIATE_TEST_SUITE_P(
    Grammar, ParseBinding,
    ::testing::Values(
        BindingCase{"Alt+Space", kAlt, "Space", ""},
        BindingCase{"ctrl + shift + K", kCtrl | kShift, "KeyK", ""},
        BindingCase{"CMD+a", kSuper, "KeyA", ""}, BindingCase{"Win+A", kSuper, "KeyA", ""},
        BindingCase{"meta+A", kSuper, "KeyA", ""}, BindingCase{"SUPER+a", kSuper, "KeyA", ""},
        BindingCase{"Option+X", kAlt, "KeyX", ""}, BindingCase{"Space", 0, "Space", ""},
        BindingCase{"A+B", 0, "KeyB", ""}, BindingCase{"Alt+Alt+X", kAlt, "KeyX", ""},
        BindingCase{"Control+7", kCtrl, "Digit7", ""}, BindingCase{"Return", 0, "Enter", ""},
        BindingCase{"enter", 0, "Enter", ""}, BindingCase{"ESC", 0, "Escape", ""},
        BindingCase{"escape", 0, "Escape", ""}, BindingCase{"grave", 0, "Backquote", ""},
        BindingCase{"backquote", 0, "Backquote", ""}, BindingCase{"`", 0, "Backquote", ""},
        BindingCase{"Ctrl+/", kCtrl, "Slash", ""}, BindingCase{"slash", 0, "Slash", ""},
        BindingCase{"\\", 0, "Backslash", ""}, BindingCase{"Backslash", 0, "Backslash", ""},
        BindingCase{"Tab", 0, "Tab", ""}, BindingCase{"F1", 0, "F1", ""},
        BindingCase{"f12", 0, "F12", ""}, BindingCase{"\tAlt\t+\u00a0k\u00a0", kAlt, "KeyK", ""},
        BindingCase{"\u3000shift\u2003+x", kShift, "KeyX", ""},
        BindingCase{"Ctrl+Shift", 0, "", "hotkey is missing a key"},
        BindingCase{"", 0, "", "unsupported key: "},
        BindingCase{"Ctrl+", 0, "", "unsupported key: "},
        BindingCase{"Ctrl++", 0, "", "unsupported key: "},
        BindingCase{"+A", 0, "", "unsupported key: "},
        BindingCase{"Ctrl+F13", 0, "", "unsupported key: f13"},
        BindingCase{"Ctrl+PageUp", 0, "", "unsupported key: pageup"},
        BindingCase{"Ctrl+Page Up", 0, "", "unsupported key: page up"},
        BindingCase{"Ctrl+X+Bad", 0, "", "unsupported key: bad"},
        BindingCase{"Bad+Ctrl", 0, "", "unsupported key: bad"},
        BindingCase{"f0", 0, "", "unsupported key: f0"},
        BindingCase{"F10x", 0, "", "unsupported key: f10x"},
        BindingCase{"F01", 0, "", "unsupported key: f01"},
        BindingCase{"Alt+\u00c9", 0, "", "unsupported key: \u00c9"},
        BindingCase{"Alt+\u00e9", 0, "", "unsupported key: \u00e9"},
        BindingCase{"Alt+-", 0, "", "unsupported key: -"},
        BindingCase{"Ctrl+Left", 0, "", "unsupported key: left"}));

}  // namespace
}  // namespace talvora
