#include <gtest/gtest.h>

#include <vector>

// After GoogleTest: Xlib's macros (None, Bool) break its headers.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "inject/inject.h"
#include "support/sound_env.h"
#include "support/x_test_window.h"

namespace talvora {
namespace {

using namespace std::chrono_literals;

class Typing : public ::testing::Test {
 protected:
  void SetUp() override {
    TALVORA_REQUIRE_TEST_ENV();
    window_ = std::make_unique<testing::XTestWindow>();
    ASSERT_TRUE(window_->focused()) << "the test window did not get the keyboard focus";
  }
  std::unique_ptr<testing::XTestWindow> window_;
};

TEST_F(Typing, EveryCharacterArrivesExactly) {
  const std::string texts[] = {
      "plain ascii, With Capitals & symbols: {}[]()!?@#$%^*_+=~`|\\/<>\"';:",
      "Crème brûlée, Straße, naïve — “quoted” … €5",
      "Ελληνικά и кириллица, 日本語, emoji 😀🎉",
      "line one\nline two\ttabbed",
  };
  std::string expected;
  for (const auto& text : texts) {
    ASSERT_TRUE(inject_text(text).ok()) << text;
    expected += text;
  }
  EXPECT_EQ(window_->wait_for_text(expected.size(), 5s), expected);
}

TEST_F(Typing, MoreDistinctCharactersThanSpareKeysStillArrive) {
  // Over 300 distinct characters: more than the free key codes of any keymap.
  std::string text;
  for (char32_t c = 0x0400; c < 0x0530; ++c) testing::append_utf8(text, c);
  ASSERT_TRUE(inject_text(text).ok());
  EXPECT_EQ(window_->wait_for_text(text.size(), 10s), text);
}

// The keyboard as a user may leave it when the typing starts: keys still held, locks on, the
// second of two layouts active, set through XTest and XKB (Xvfb has no other keyboard). `let_go`
// puts it back to plain, since the display outlives the test.
struct KeyboardState {
  std::vector<KeySym> held, toggled;
  int layout_group = 0;  // of the layouts "us,ru"
};

class KeyboardLeftAs {
 public:
  explicit KeyboardLeftAs(KeyboardState state)
      : display_(XOpenDisplay(nullptr)), state_(std::move(state)) {
    if (state_.layout_group != 0) {
      testing::command_output("setxkbmap -layout us,ru");
      XkbLockGroup(display_, XkbUseCoreKbd, state_.layout_group);
    }
    for (KeySym sym : state_.toggled) tap(sym);
    for (KeySym sym : state_.held) XTestFakeKeyEvent(display_, code(sym), True, CurrentTime);
    XSync(display_, False);
  }
  ~KeyboardLeftAs() {
    let_go();
    XCloseDisplay(display_);
  }
  KeyboardLeftAs(const KeyboardLeftAs&) = delete;
  KeyboardLeftAs& operator=(const KeyboardLeftAs&) = delete;

  void let_go() {
    if (released_) return;
    released_ = true;
    for (KeySym sym : state_.held) XTestFakeKeyEvent(display_, code(sym), False, CurrentTime);
    for (KeySym sym : state_.toggled) tap(sym);
    if (state_.layout_group != 0) {
      XkbLockGroup(display_, XkbUseCoreKbd, 0);
      XSync(display_, False);
      testing::command_output("setxkbmap -layout us");
    }
    XSync(display_, False);
  }

  bool is_down(KeySym sym) const {
    char keys[32];
    XQueryKeymap(display_, keys);
    const KeyCode kc = code(sym);
    return (keys[kc / 8] & (1 << (kc % 8))) != 0;
  }
  XkbStateRec xkb_state() const {
    XkbStateRec state{};
    XkbGetState(display_, XkbUseCoreKbd, &state);
    return state;
  }

 private:
  KeyCode code(KeySym sym) const { return XKeysymToKeycode(display_, sym); }
  void tap(KeySym sym) {
    XTestFakeKeyEvent(display_, code(sym), True, CurrentTime);
    XTestFakeKeyEvent(display_, code(sym), False, CurrentTime);
    XSync(display_, False);
  }

  Display* display_;
  KeyboardState state_;
  bool released_ = false;
};

TEST_F(Typing, TheTranscriptArrivesWhateverKeysAreHeldOrLocked) {
  struct Case {
    const char* name;
    KeyboardState state;
  };
  const Case cases[] = {
      {"Caps Lock on", {{}, {XK_Caps_Lock}}},
      {"Num Lock on", {{}, {XK_Num_Lock}}},
      {"Shift held", {{XK_Shift_L}, {}}},
      {"Control held", {{XK_Control_L}, {}}},
      {"Alt held", {{XK_Alt_L}, {}}},
      {"second layout active", {{}, {}, 1}},
      {"all at once", {{XK_Shift_L, XK_Control_L, XK_Alt_L}, {XK_Caps_Lock, XK_Num_Lock}, 1}},
  };
  // Letters of both cases, digits and symbols from the keymap, and characters on borrowed keys.
  const std::string text = "Hello World abc XYZ 123 -=/*+. é€";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = window_->text().size();
    KeyboardLeftAs keyboard(c.state);
    const XkbStateRec held = keyboard.xkb_state();
    ASSERT_TRUE(inject_text(text).ok());
    EXPECT_EQ(window_->wait_for_text(before + text.size(), 5s).substr(before), text);
    // Put back as it was: the keys still held, the locks still on, the same layout.
    for (KeySym sym : c.state.held) EXPECT_TRUE(keyboard.is_down(sym)) << XKeysymToString(sym);
    const XkbStateRec after = keyboard.xkb_state();
    EXPECT_EQ(after.locked_mods, held.locked_mods);
    EXPECT_EQ(after.mods, held.mods);
    EXPECT_EQ(after.locked_group, held.locked_group);
    // ... and consistent with the keyboard's own idea of it: letting go leaves it plain.
    keyboard.let_go();
    EXPECT_EQ(keyboard.xkb_state().mods, 0u);
  }
}

TEST(TypingWithoutDisplay, ReportsHowManyEventsWereSent) {
  const char* display = std::getenv("DISPLAY");
  const std::string saved = display != nullptr ? display : "";
  setenv("DISPLAY", ":9999", 1);
  auto outcome = inject_text("a😀");
  if (display != nullptr) {
    setenv("DISPLAY", saved.c_str(), 1);
  } else {
    unsetenv("DISPLAY");
  }
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error(), "XTest sent 0 of 4 events");
}

TEST(DecodeUtf8, InvalidSequencesBecomeReplacementCharacters) {
  EXPECT_EQ(decode_utf8("a\xC3\xA9\xF0\x9F\x98\x80"), U"a\u00E9\U0001F600");
  EXPECT_EQ(decode_utf8("x\xFFy\xE2\x82"), U"x\uFFFDy\uFFFD");
}

}  // namespace
}  // namespace talvora
