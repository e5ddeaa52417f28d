// Typing into a real X client on the test display: busy targets that read late, several layouts,
// the keyboard's own state and the user's keys during the typing, two typings at once.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>
#include <vector>

#include "inject/inject.h"
#include "platform/key_injector.h"
#include "support/file_text.h"
#include "support/focus_switch.h"
#include "support/killed_run.h"
#include "support/sound_env.h"
#include "support/x_test_window.h"

// After GoogleTest: Xlib's macros (None, Bool) break its headers.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "platform/x_handles.h"

namespace talvora {
namespace {

using namespace std::chrono_literals;

// Long enough for any typing here; the typer itself never relies on a time for a reading target.
constexpr auto kArrival = 60s;

using platform::DisplayPtr;

std::vector<KeySym> keyboard_mapping(Display* d, int* per) {
  int min = 0, max = 0;
  XDisplayKeycodes(d, &min, &max);
  KeySym* raw = XGetKeyboardMapping(d, static_cast<KeyCode>(min), max - min + 1, per);
  std::vector<KeySym> map(raw, raw + static_cast<std::size_t>(*per) * (max - min + 1));
  XFree(raw);
  return map;
}

// The keyboard map and state as a test finds them, to be compared after the typing.
struct KeyboardPicture {
  explicit KeyboardPicture(Display* d) : map(keyboard_mapping(d, &per)) {
    XkbGetState(d, XkbUseCoreKbd, &state);
    for (std::size_t row = 0; row * per < map.size(); ++row) {
      bool empty = true;
      for (int i = 0; i < per; ++i) empty = empty && map[row * per + i] == NoSymbol;
      spare += empty ? 1 : 0;
    }
  }
  int per = 0;
  std::vector<KeySym> map;
  XkbStateRec state{};
  std::size_t spare = 0;
};

// Every key code that was in use still maps as before; the spare ones may hold borrowed symbols.
void expect_used_codes_unchanged(const KeyboardPicture& before, const KeyboardPicture& after) {
  ASSERT_EQ(before.map.size(), after.map.size());
  std::size_t changed = 0;
  for (std::size_t row = 0; row * before.per < before.map.size(); ++row) {
    bool empty = true, same = true;
    for (int i = 0; i < before.per; ++i) {
      empty = empty && before.map[row * before.per + i] == NoSymbol;
      same = same && before.map[row * before.per + i] == after.map[row * after.per + i];
    }
    if (!empty && !same) ++changed;
  }
  EXPECT_EQ(changed, 0u) << "key codes in use were rewritten";
}

void expect_same_state(const XkbStateRec& before, const XkbStateRec& after) {
  EXPECT_EQ(after.mods, before.mods);
  EXPECT_EQ(after.locked_mods, before.locked_mods);
  EXPECT_EQ(after.latched_mods, before.latched_mods);
  EXPECT_EQ(after.locked_group, before.locked_group);
}

using testing::utf8_range;

class Typing : public ::testing::Test {
 protected:
  void SetUp() override {
    TALVORA_REQUIRE_TEST_ENV();
    display_.reset(XOpenDisplay(nullptr));
    ASSERT_TRUE(display_);
  }
  void TearDown() override {
    if (display_) testing::command_output("setxkbmap -layout us");
  }

  std::unique_ptr<testing::XTestWindow> focused_window(testing::ReadingPace pace = {}) {
    auto window = std::make_unique<testing::XTestWindow>(pace);
    EXPECT_TRUE(window->focused()) << "the test window did not get the keyboard focus";
    return window;
  }

  DisplayPtr display_;
};

TEST_F(Typing, BusyTargetReceivesEveryTextExactlyOnEveryLayout) {
  struct Layout {
    const char* name;
    const char* setxkbmap;
  };
  const Layout layouts[] = {{"us", "-layout us"}, {"de", "-layout de"}, {"us,ru", "-layout us,ru"}};
  struct Pace {
    const char* name;
    testing::ReadingPace pace;
  };
  const Pace paces[] = {{"stops reading for 2 s", {2000ms, {}}}, {"reads slowly", {{}, 1000us}}};
  for (const auto& layout : layouts) {
    testing::command_output(std::string("setxkbmap ") + layout.setxkbmap);
    const KeyboardPicture before(display_.get());
    // More distinct characters than spare key codes: codes must be rebound within one text.
    const std::vector<std::string> texts = {
        "Hello World! Dear Sir: (yes)? #42 & 100%",
        "Grüße, naïve café — Crème brûlée, Straße, “quoted” … ½ € 5",
        "Ωμέγα Ελληνικά и кириллица Съешь же ещё этих мягких булок",
        "東京 " + utf8_range(0x4E00, before.spare + 40),
        "emoji 😀🎉 ok",
        "line one\nline two\ttabbed\n",
    };
    for (const auto& pace : paces) {
      SCOPED_TRACE(std::string(layout.name) + ", a target that " + pace.name);
      auto window = focused_window(pace.pace);
      std::string expected;
      for (const auto& text : texts) {
        auto typed = inject_text(text);
        ASSERT_TRUE(typed.ok()) << typed.error();
        expected += text;
      }
      EXPECT_EQ(window->wait_for_text(expected.size(), kArrival), expected);
    }
    const KeyboardPicture after(display_.get());
    expect_used_codes_unchanged(before, after);
    expect_same_state(before.state, after.state);
  }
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
  const std::string text = "Hello World abc XYZ 123 -=/*+. é€ Жж";
  auto window = focused_window();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = window->text().size();
    KeyboardLeftAs keyboard(c.state);
    const XkbStateRec held = keyboard.xkb_state();
    ASSERT_TRUE(inject_text(text).ok());
    EXPECT_EQ(window->wait_for_text(before + text.size(), kArrival).substr(before), text);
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

// What the user does with the keyboard while the typer waits for a target that has stopped
// reading (the text needs more borrowed key codes than there are, so the typer must wait).
TEST_F(Typing, WhatTheUserDoesDuringTheTypingStands) {
  struct Case {
    const char* name;
    std::function<void(Display*)> before, during;
    std::function<void(Display*, const XkbStateRec&)> check;
  };
  auto key = [](Display* d, KeySym sym, bool press) {
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, sym), press ? True : False, CurrentTime);
    XSync(d, False);
  };
  auto is_down = [](Display* d, KeySym sym) {
    char keys[32];
    XQueryKeymap(d, keys);
    const KeyCode kc = XKeysymToKeycode(d, sym);
    return (keys[kc / 8] & (1 << (kc % 8))) != 0;
  };
  const Case cases[] = {
      {"Control let go", [&](Display* d) { key(d, XK_Control_L, true); },
       [&](Display* d) { key(d, XK_Control_L, false); },
       [&](Display* d, const XkbStateRec& s) {
         EXPECT_FALSE(is_down(d, XK_Control_L)) << "the typer pressed it again";
         EXPECT_EQ(s.mods, 0u);
       }},
      {"Shift let go and pressed again", [&](Display* d) { key(d, XK_Shift_L, true); },
       [&](Display* d) {
         key(d, XK_Shift_L, false);
         key(d, XK_Shift_L, true);
       },
       [&](Display* d, const XkbStateRec& s) {
         EXPECT_TRUE(is_down(d, XK_Shift_L));
         EXPECT_EQ(s.mods, static_cast<unsigned char>(ShiftMask));
         key(d, XK_Shift_L, false);
       }},
      {"Caps Lock switched on", nullptr,
       [&](Display* d) {
         key(d, XK_Caps_Lock, true);
         key(d, XK_Caps_Lock, false);
       },
       [&](Display* d, const XkbStateRec& s) {
         EXPECT_EQ(s.locked_mods, static_cast<unsigned char>(LockMask));
         key(d, XK_Caps_Lock, true);
         key(d, XK_Caps_Lock, false);
       }},
      {"second layout chosen",
       [&](Display*) { testing::command_output("setxkbmap -layout us,ru"); },
       [&](Display* d) {
         XkbLockGroup(d, XkbUseCoreKbd, 1);
         XSync(d, False);
       },
       [&](Display* d, const XkbStateRec& s) {
         EXPECT_EQ(s.locked_group, 1);
         XkbLockGroup(d, XkbUseCoreKbd, 0);
         XSync(d, False);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::command_output("setxkbmap -layout us");
    const KeyboardPicture plain(display_.get());
    const std::string text = "Abc " + utf8_range(0x4E00, plain.spare + 10) + " Xyz";
    auto window = focused_window({2000ms, {}});
    if (c.before) c.before(display_.get());
    std::atomic<bool> typing{true};
    auto typed = std::async(std::launch::async, [&] {
      auto outcome = inject_text(text);
      typing = false;
      return outcome;
    });
    std::this_thread::sleep_for(500ms);  // the target sleeps for 2 s: the typer waits for it
    ASSERT_TRUE(typing) << "the typing ended before the target read anything";
    c.during(display_.get());
    ASSERT_TRUE(typed.get().ok());
    EXPECT_EQ(window->wait_for_text(text.size(), kArrival), text);
    XkbStateRec after{};
    XkbGetState(display_.get(), XkbUseCoreKbd, &after);
    c.check(display_.get(), after);
  }
}

TEST_F(Typing, TwoTextsAtOnceArriveOneAfterTheOther) {
  testing::command_output("setxkbmap -layout us");
  const KeyboardPicture plain(display_.get());
  // Together they need more borrowed key codes than there are spare ones.
  const std::string greek = "Ωμέγα " + utf8_range(0x03B1, 25);
  const std::string cyrillic = "Привет " + utf8_range(0x0430, 32) + utf8_range(0x4E00, plain.spare);
  auto window = focused_window({2000ms, {}});
  auto first = std::async(std::launch::async, [&] { return inject_text(greek); });
  auto second = std::async(std::launch::async, [&] { return inject_text(cyrillic); });
  ASSERT_TRUE(first.get().ok());
  ASSERT_TRUE(second.get().ok());
  const std::string got = window->wait_for_text(greek.size() + cyrillic.size(), kArrival);
  EXPECT_TRUE(got == greek + cyrillic || got == cyrillic + greek) << got;
}

// A window outside the ping is given a bound before the codes go back after the typing; a typer
// that ends first gives them back itself.
TEST_F(Typing, BorrowedKeyCodesGoBackWhenTheTyperEnds) {
  testing::command_output("setxkbmap -layout us");
  const KeyboardPicture plain(display_.get());
  auto window = focused_window({0ms, {}, false});
  {
    platform::KeyTyper typer(1s);  // keeps them for 6 s after the typing
    const std::u32string text = U"ŧø";
    const auto outcome = typer.type(text);
    EXPECT_EQ(outcome.sent, outcome.total);
    EXPECT_EQ(window->wait_for_text(4, kArrival), "ŧø");
    const KeyboardPicture typed(display_.get());
    EXPECT_LT(typed.spare, plain.spare);
    for (KeySym sym : {0x1000167ul, 0xf8ul}) {
      EXPECT_NE(XKeysymToKeycode(display_.get(), sym), 0) << "each character keeps its code";
    }
  }
  const KeyboardPicture ended(display_.get());
  EXPECT_EQ(ended.spare, plain.spare) << "given back when the typer ends";
  EXPECT_EQ(ended.map, plain.map);
}

// Another client's grab (an open menu, a screen locker) would take every key sent.
TEST_F(Typing, NothingIsTypedIntoAnotherClientsKeyboardGrab) {
  struct Case {
    const char* name;
    std::chrono::milliseconds grab_held;
    bool typed;
  };
  const Case cases[] = {{"let go after 0.5 s", 500ms, true}, {"held on", 10s, false}};
  auto window = focused_window();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = window->text().size();
    DisplayPtr other(XOpenDisplay(nullptr));
    ASSERT_EQ(XGrabKeyboard(other.get(), DefaultRootWindow(other.get()), False, GrabModeAsync,
                            GrabModeAsync, CurrentTime),
              GrabSuccess);
    XSync(other.get(), False);
    auto typed = std::async(std::launch::async, [] { return inject_text("abc"); });
    if (typed.wait_for(c.grab_held) == std::future_status::timeout) {
      XUngrabKeyboard(other.get(), CurrentTime);
      XSync(other.get(), False);
    }
    const auto outcome = typed.get();
    XUngrabKeyboard(other.get(), CurrentTime);
    XSync(other.get(), False);
    int keys_to_the_grab = 0;
    while (XPending(other.get()) > 0) {
      XEvent ev;
      XNextEvent(other.get(), &ev);
      keys_to_the_grab += ev.type == KeyPress ? 1 : 0;
    }
    EXPECT_EQ(keys_to_the_grab, 0);
    if (c.typed) {
      ASSERT_TRUE(outcome.ok()) << outcome.error();
      EXPECT_EQ(window->wait_for_text(before + 3, kArrival).substr(before), "abc");
    } else {
      ASSERT_FALSE(outcome.ok());
      EXPECT_EQ(outcome.error(), "XTest sent 0 of 6 events");
      std::this_thread::sleep_for(200ms);
      EXPECT_EQ(window->text().size(), before);
    }
  }
}

// The user lets go of Alt while the typer waits for a target that has stopped reading and
// another client grabs the keyboard: the release is seen, and Alt is not pressed again.
TEST_F(Typing, AModifierLetGoDuringAnotherClientsGrabStaysUp) {
  testing::command_output("setxkbmap -layout us");
  Display* d = display_.get();
  const KeyCode alt = XKeysymToKeycode(d, XK_Alt_L);
  auto window = focused_window({2000ms, {}});
  XTestFakeKeyEvent(d, alt, True, CurrentTime);
  XSync(d, False);
  const std::string text = "Abc é ŧ xyz";
  auto typed = std::async(std::launch::async, [&] { return inject_text(text); });
  std::this_thread::sleep_for(500ms);  // the target sleeps: the typer waits for it
  DisplayPtr other(XOpenDisplay(nullptr));
  ASSERT_EQ(XGrabKeyboard(other.get(), DefaultRootWindow(other.get()), False, GrabModeAsync,
                          GrabModeAsync, CurrentTime),
            GrabSuccess);
  XSync(other.get(), False);
  XTestFakeKeyEvent(d, alt, False, CurrentTime);
  XSync(d, False);
  std::this_thread::sleep_for(300ms);
  XUngrabKeyboard(other.get(), CurrentTime);
  XSync(other.get(), False);
  ASSERT_TRUE(typed.get().ok());
  EXPECT_EQ(window->wait_for_text(text.size(), kArrival), text);
  char keys[32];
  XQueryKeymap(d, keys);
  EXPECT_FALSE((keys[alt / 8] & (1 << (alt % 8))) != 0) << "the typer pressed Alt again";
  XkbStateRec state{};
  XkbGetState(d, XkbUseCoreKbd, &state);
  EXPECT_EQ(state.mods, 0u);
}

TEST_F(Typing, ControlCharactersOfATranscriptAreLeftOut) {
  auto window = focused_window();
  // ESC, ^C, ^D, ^Z, BS, CR, DEL, a C1 control (NEL), with a tab and line feeds kept.
  const std::string transcript =
      "a\x1b[2J\x03\x04\x1a b\bc\x7f\td\r\ne\xc2\x85"
      "f\n";
  ASSERT_TRUE(inject_text(transcript).ok());
  const std::string expected = "a[2J bc\td\nef\n";
  EXPECT_EQ(window->wait_for_text(expected.size(), kArrival), expected);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(window->text(), expected) << "a control key arrived";
  EXPECT_TRUE(inject_text("\x1b\x03").ok()) << "nothing to type is no failure";
}

// A dialog, a notification or a chat window that takes the focus mid-text gets nothing more.
TEST_F(Typing, TheTypingStopsWhereAnotherWindowTakesTheFocus) {
  testing::command_output("setxkbmap -layout us");
  auto window = focused_window();
  std::unique_ptr<testing::XTestWindow> other;
  testing::expect_typing_stops_where_the_keys_move(*window, [&]() -> testing::XTestWindow& {
    other = std::make_unique<testing::XTestWindow>();  // it takes the focus
    return *other;
  });
}

bool any_key_down(Display* d) {
  char keys[32];
  XQueryKeymap(d, keys);
  return std::any_of(std::begin(keys), std::end(keys), [](char k) { return k != 0; });
}

// A run killed while it waits to bind a code anew holds every spare code and a key; the next
// run's typer takes them back when it starts.
TEST_F(Typing, TheNextRunTakesBackWhatAKilledRunLeft) {
  testing::command_output("setxkbmap -layout us");
  const KeyboardPicture plain(display_.get());
  ASSERT_TRUE(testing::leave_what_a_killed_run_leaves(display_.get()));
  ASSERT_EQ(KeyboardPicture(display_.get()).spare, 0u) << "the killed run held every spare code";
  EXPECT_TRUE(any_key_down(display_.get())) << "the killed run held Shift";
  auto window = focused_window();
  {
    platform::KeyTyper typer;
    EXPECT_FALSE(any_key_down(display_.get()));
    const std::string text = "price: 5 € or ¥";
    const auto outcome = typer.type(decode_utf8(text));
    EXPECT_EQ(outcome.sent, outcome.total);
    EXPECT_EQ(window->wait_for_text(text.size(), kArrival), text);
  }
  EXPECT_FALSE(any_key_down(display_.get()));
  const KeyboardPicture ended(display_.get());
  EXPECT_EQ(ended.map, plain.map);
}

std::string wait_for_file_text(const std::filesystem::path& path, const std::string& expected) {
  return testing::wait_for_file_text(path, expected, kArrival);
}

// A program from the system on the test display, whose window has the keyboard focus.
class FocusedProgram {
 public:
  FocusedProgram(const std::vector<std::string>& argv, const std::string& window_class)
      : process_(argv) {
    const std::string search = "xdotool search --class " + window_class;
    for (int i = 0; i < 200 && process_.started(); ++i) {
      std::istringstream windows(testing::command_output(search + " 2>/dev/null"));
      const std::string active = testing::command_output("xdotool getactivewindow 2>/dev/null");
      for (std::string w; windows >> w;) focused_ = focused_ || active == w + "\n";
      if (focused_) break;
      std::this_thread::sleep_for(50ms);
    }
  }
  bool focused() const { return focused_; }
  pid_t pid() const { return process_.pid(); }

 private:
  testing::ChildProcess process_;
  bool focused_ = false;
};

class TypingIntoPrograms : public Typing {
 protected:
  void SetUp() override {
    Typing::SetUp();
    folder_ = std::filesystem::temp_directory_path() /
              ("talvora-typing-" + std::to_string(getpid()) + "-" + std::to_string(++made_));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    std::filesystem::remove_all(folder_);
    Typing::TearDown();
  }
  std::filesystem::path folder_;
  static inline int made_ = 0;
};

// A Qt 5 editor answers the ping with a mask of its own: the typer must see that answer rather
// than wait out its bound (15 s) before the first borrowed code.
TEST_F(TypingIntoPrograms, AQt5EditorReceivesTheTextWithoutAWaitToTheBound) {
  testing::command_output("setxkbmap -layout us");
  const auto file = folder_ / "qt.txt";
  std::ofstream(file).close();
  FocusedProgram editor({"featherpad", file.string()}, "featherpad");
  ASSERT_TRUE(editor.focused()) << "FeatherPad did not get the keyboard focus";
  const std::string text = "Grüße, naïve café — 東京 😀 ½ € Ωμέγα";
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(inject_text(text).ok());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << "the editor's answer was missed";
  testing::command_output("xdotool key ctrl+s");
  EXPECT_EQ(wait_for_file_text(file, text + "\n"), text + "\n") << "saved with a final line end";
}

// A terminal takes no part in the ping: stopped while the text arrives, it must still find
// every borrowed code as it was when it reads the keys, also when the text needs more
// characters than the spare codes carry at once.
TEST_F(TypingIntoPrograms, AStoppedTerminalReceivesEveryBorrowedCharacter) {
  testing::command_output("setxkbmap -layout us");
  const KeyboardPicture plain(display_.get());
  const auto file = folder_ / "terminal.txt";
  FocusedProgram terminal(
      {"xterm", "-u8", "-e", "sh", "-c", "stty -echo; exec cat > '" + file.string() + "'"},
      "xterm");
  ASSERT_TRUE(terminal.focused()) << "xterm did not get the keyboard focus";
  std::this_thread::sleep_for(300ms);  // cat is reading
  const std::string text = "Tokyo " + utf8_range(0x4E00, 2 * plain.spare + 2) + " ok\n";
  kill(terminal.pid(), SIGSTOP);
  auto typed = std::async(std::launch::async, [&] { return inject_text(text); });
  std::this_thread::sleep_for(2s);
  kill(terminal.pid(), SIGCONT);
  ASSERT_TRUE(typed.get().ok());
  EXPECT_EQ(wait_for_file_text(file, text), text);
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
