// The hotkey against a real X server: grabs, key presses sent with xdotool, lock keys, a chord
// held by another client, the start-up registration and the binding commands.
#include "hotkey/hotkey.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "db/db.h"
#include "hotkey/binding.h"
#include "inject/inject.h"
#include "settings/settings_store.h"
#include "shell/global_shortcut.h"
#include "support/sound_env.h"
#include "support/test_shell.h"
#include "support/x_test_window.h"

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include "platform/x_handles.h"

namespace talvora {
namespace {

using namespace std::chrono_literals;

// Stands in for the GTK main thread: runs the functions handed to it one after the other.
class StandInMainThread {
 public:
  StandInMainThread() : thread_([this] { loop(); }) {}
  ~StandInMainThread() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    cv_.notify_one();
    thread_.join();
  }

  MainThreadInvoker invoker() {
    return [this](std::function<void()> fn) {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(fn));
      cv_.notify_one();
    };
  }

 private:
  void loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      auto fn = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      fn();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

void xdotool(const std::string& args) {
  ASSERT_EQ(std::system(("xdotool " + args).c_str()), 0) << args;
}

class HotkeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("TALVORA_TEST_ENV_INNER")) GTEST_SKIP() << "needs scripts/with-test-env.sh";
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "the test environment has no X display";
    shell_ = testing::make_app_shell(dir_.path());
    service_ = make_global_shortcut_service(main_thread_.invoker());
    shell_->shortcut_service = service_.get();
    app_ = AppHandle(shell_);
  }

  void open_db() { ASSERT_TRUE(init_db(app_).ok()); }

  std::vector<nlohmann::ordered_json> hotkey_events() const {
    std::vector<nlohmann::ordered_json> out;
    for (const auto& e : shell_->events()) {
      if (e.name == "hotkey") out.push_back(e.payload);
    }
    return out;
  }

  // Waits until `count` hotkey events have arrived, or gives up after a while.
  std::vector<nlohmann::ordered_json> wait_for_events(std::size_t count,
                                                      std::chrono::milliseconds limit = 3s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (hotkey_events().size() < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
    return hotkey_events();
  }

  // Presses and releases a chord; `hold` long enough brings the keyboard's auto-repeat in.
  void press_and_release(const std::string& keys, std::chrono::milliseconds hold = 50ms) {
    xdotool("keydown " + keys);
    std::this_thread::sleep_for(hold);
    xdotool("keyup " + keys);
  }

  testing::CallOutcome set_binding(const std::string& binding, const std::string& mode) {
    return testing::call(app_, "set_binding", {{"binding", binding}, {"mode", mode}});
  }

  static nlohmann::ordered_json event(const char* kind, const char* mode) {
    return {{"kind", kind}, {"mode", mode}};
  }

  testing::TempDir dir_;
  StandInMainThread main_thread_;
  std::shared_ptr<testing::TestShell> shell_;
  std::unique_ptr<GlobalShortcutService> service_;
  AppHandle app_;
};

TEST_F(HotkeyTest, SetBindingStoresReplacesAndReportsPresses) {
  open_db();
  auto first = set_binding("Ctrl+Shift+F9", "ptt");
  ASSERT_TRUE(first.ok) << first.text;
  EXPECT_EQ(first.text, R"({"mode":"ptt","binding":"Ctrl+Shift+F9"})");

  // Held past the auto-repeat delay: still one press and one release.
  press_and_release("ctrl+shift+F9", 1200ms);
  auto events = wait_for_events(2);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].dump(), R"({"kind":"pressed","mode":"ptt"})");
  EXPECT_EQ(events[1], event("released", "ptt"));

  auto second = set_binding("super + k", "toggle");
  ASSERT_TRUE(second.ok) << second.text;
  press_and_release("ctrl+shift+F9");  // the previous chord is no longer grabbed
  press_and_release("super+k");
  press_and_release("super+k");
  events = wait_for_events(6);
  ASSERT_EQ(events.size(), 6u);
  EXPECT_EQ(events[2], event("toggled", "toggle"));
  EXPECT_EQ(events[3], event("released", "toggle"));
  EXPECT_EQ(events[4], event("toggled", "toggle"));

  auto stored = testing::call(app_, "get_binding");
  EXPECT_EQ(stored.text, R"({"mode":"toggle","binding":"super + k"})");
  auto settings = testing::call(app_, "get_settings").json();
  EXPECT_EQ(settings["hotkeyBinding"], "super + k");
  EXPECT_EQ(settings["hotkeyMode"], "toggle");
}

TEST_F(HotkeyTest, RegisteringTheSameChordAgainKeepsItWorking) {
  open_db();
  ASSERT_TRUE(set_binding("Ctrl+Alt+M", "ptt").ok);
  ASSERT_TRUE(set_binding("ctrl+alt+m", "Toggle").ok);
  press_and_release("ctrl+alt+m");
  auto events = wait_for_events(2);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], event("pressed", "Toggle"));  // only "toggle" exactly toggles
}

TEST_F(HotkeyTest, LockKeysDoNotHideTheChord) {
  open_db();
  ASSERT_TRUE(set_binding("Alt+F10", "ptt").ok);
  for (const char* lock_key : {"Num_Lock", "Caps_Lock"}) {
    SCOPED_TRACE(lock_key);
    const auto before = hotkey_events().size();
    xdotool(std::string("key ") + lock_key);
    press_and_release("alt+F10");
    xdotool(std::string("key ") + lock_key);  // Xvfb keeps the lock state for later clients
    EXPECT_EQ(wait_for_events(before + 2).size(), before + 2);
  }
}

TEST_F(HotkeyTest, RefusedBindingIsStoredButTheOldHotkeyStays) {
  open_db();
  ASSERT_TRUE(set_binding("Ctrl+F11", "ptt").ok);
  auto refused = set_binding("Ctrl+", "toggle");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.text, "unsupported key: ");
  EXPECT_EQ(testing::call(app_, "get_binding").text, R"({"mode":"toggle","binding":"Ctrl+"})");

  press_and_release("ctrl+F11");
  auto events = wait_for_events(2);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], event("pressed", "ptt"));
}

TEST_F(HotkeyTest, ChordHeldByAnotherClientIsRefusedAndLeavesNoHotkey) {
  open_db();
  ASSERT_TRUE(set_binding("Ctrl+F12", "ptt").ok);

  platform::DisplayPtr other(XOpenDisplay(nullptr));
  ASSERT_TRUE(other);
  const KeyCode j = XKeysymToKeycode(other.get(), XK_j);
  XGrabKey(other.get(), j, ControlMask | Mod1Mask, DefaultRootWindow(other.get()), False,
           GrabModeAsync, GrabModeAsync);
  XSync(other.get(), False);

  auto refused = set_binding("Ctrl+Alt+J", "ptt");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.text, "hotkey Control+Alt+KeyJ is already in use by another application");
  EXPECT_EQ(testing::call(app_, "get_binding").text, R"({"mode":"ptt","binding":"Ctrl+Alt+J"})");

  press_and_release("ctrl+F12");
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(hotkey_events().empty()) << "the previous hotkey is gone";

  // Once the other client lets go, the same binding can be registered.
  other.reset();
  ASSERT_TRUE(set_binding("Ctrl+Alt+J", "ptt").ok);
  press_and_release("ctrl+alt+j");
  EXPECT_EQ(wait_for_events(2).size(), 2u);
}

TEST_F(HotkeyTest, PausedHotkeyLetsItsChordThroughUntilResumedOrReplaced) {
  open_db();
  ASSERT_TRUE(set_binding("Ctrl+Shift+F8", "ptt").ok);
  auto pause = [&](bool paused) {
    return testing::call(app_, "pause_hotkey", {{"paused", paused}});
  };
  ASSERT_EQ(pause(true).text, "null");
  ASSERT_TRUE(pause(true).ok) << "pausing twice is harmless";

  // While paused the chord is free: another client can take it, and we hear nothing.
  {
    platform::DisplayPtr other(XOpenDisplay(nullptr));
    ASSERT_TRUE(other);
    const KeyCode f8 = XKeysymToKeycode(other.get(), XK_F8);
    XGrabKey(other.get(), f8, ControlMask | ShiftMask, DefaultRootWindow(other.get()), False,
             GrabModeAsync, GrabModeAsync);
    XSync(other.get(), False);  // a refusal would end the test here (Xlib's default handler)
    press_and_release("ctrl+shift+F8");
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(hotkey_events().empty());
  }

  ASSERT_TRUE(pause(false).ok);
  press_and_release("ctrl+shift+F8");
  EXPECT_EQ(wait_for_events(2).size(), 2u);

  // A new binding while paused is grabbed at once.
  ASSERT_TRUE(pause(true).ok);
  ASSERT_TRUE(set_binding("Ctrl+Shift+F5", "toggle").ok);
  press_and_release("ctrl+shift+F5");
  auto events = wait_for_events(4);
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[2], event("toggled", "toggle"));
  EXPECT_EQ(pause(false).text, "null");
}

// The pause belongs to the page that asked for it: when that page goes away (a reload, its
// window closed) without resuming, the grab comes back by itself.
TEST_F(HotkeyTest, PauseEndsWhenThePageThatAskedForItGoes) {
  open_db();
  ASSERT_TRUE(set_binding("Ctrl+Shift+F4", "ptt").ok);
  init_hotkey(app_);  // listens for pages that go; its start-up registration is the same chord
  std::this_thread::sleep_for(kHotkeyStartupDelay + 400ms);
  auto page_of = [&](const char* window) { return PageRef{window, shell_->page_number(window)}; };
  const PageRef main_page = page_of("main");
  ASSERT_TRUE(pause_hotkey(app_, true, main_page).ok());

  shell_->report_page_gone(app_, "overlay");  // another window's page: still paused
  std::this_thread::sleep_for(300ms);
  press_and_release("ctrl+shift+F4");
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(hotkey_events().empty());

  shell_->report_page_gone(app_, "main");
  std::this_thread::sleep_for(300ms);
  press_and_release("ctrl+shift+F4");
  EXPECT_EQ(wait_for_events(2).size(), 2u) << "the hotkey came back with the page gone";

  // A pause sent by the page that has gone since (it arrives late) pauses nothing.
  ASSERT_TRUE(pause_hotkey(app_, true, main_page).ok());
  press_and_release("ctrl+shift+F4");
  EXPECT_EQ(wait_for_events(4).size(), 4u);
}

// Another program takes the chord while it is paused: taking it back fails, the hotkey is no
// longer in force, and that is said: to the page that resumes, or on standard error when the
// page went away (as at start-up, when no page can be told).
TEST_F(HotkeyTest, ChordTakenWhilePausedIsReportedWhenResuming) {
  open_db();
  ASSERT_TRUE(set_binding("Ctrl+Shift+F3", "ptt").ok);
  init_hotkey(app_);
  std::this_thread::sleep_for(kHotkeyStartupDelay + 400ms);
  const std::string taken = "hotkey Control+Shift+F3 is already in use by another application";
  struct Case {
    const char* name;
    bool page_goes;
  };
  for (const Case& c : {Case{"the page resumes", false}, Case{"the page goes", true}}) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(set_binding("Ctrl+Shift+F3", "ptt").ok);
    ASSERT_TRUE(pause_hotkey(app_, true, PageRef{"main", shell_->page_number("main")}).ok());
    platform::DisplayPtr other(XOpenDisplay(nullptr));
    ASSERT_TRUE(other);
    XGrabKey(other.get(), XKeysymToKeycode(other.get(), XK_F3), ControlMask | ShiftMask,
             DefaultRootWindow(other.get()), False, GrabModeAsync, GrabModeAsync);
    XSync(other.get(), False);

    if (c.page_goes) {
      ::testing::internal::CaptureStderr();
      shell_->report_page_gone(app_, "main");
      std::this_thread::sleep_for(500ms);
      EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                "[talvora] hotkey registration failed: " + taken + "\n");
    } else {
      auto resumed = pause_hotkey(app_, false, PageRef{"main", shell_->page_number("main")});
      ASSERT_FALSE(resumed.ok());
      EXPECT_EQ(resumed.error(), taken);
    }
    // Not in force: once the other program lets go, the chord is not ours either.
    other.reset();
    const auto before = hotkey_events().size();
    press_and_release("ctrl+shift+F3");
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(hotkey_events().size(), before);
  }
}

TEST_F(HotkeyTest, StartupRegistersTheStoredBindingAfterItsDelay) {
  open_db();
  Settings settings;
  settings.hotkey_binding = "Shift+F7";
  settings.hotkey_mode = "toggle";
  ASSERT_TRUE(save_settings(app_.state<Db>(), settings).ok());

  shell_->report_listening(app_, "main", "hotkey");
  init_hotkey(app_);
  std::this_thread::sleep_for(kHotkeyStartupDelay + 400ms);
  press_and_release("shift+F7");
  auto events = wait_for_events(2);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], event("toggled", "toggle"));
}

// With a main window, the start-up registration waits until its page listens to `hotkey`: a
// press before that would reach no handler. A page that listened before the delay ran out, or
// one that listens only later (a slow load), both get a hotkey that works from its first press.
TEST_F(HotkeyTest, StartupRegistersOnceTheMainPageListens) {
  open_db();
  Settings settings;
  settings.hotkey_binding = "Shift+F8";
  ASSERT_TRUE(save_settings(app_.state<Db>(), settings).ok());
  struct Case {
    const char* name;
    bool listens_before_the_delay;
  };
  for (const Case& c : {Case{"the page loads slowly", false}, Case{"the page is quick", true}}) {
    SCOPED_TRACE(c.name);
    if (c.listens_before_the_delay) {
      shell_->report_page_gone(app_, "main");  // a new page, which subscribes at once
      shell_->report_listening(app_, "main", "hotkey");
      ASSERT_TRUE(service_->unregister(*parse_binding("Shift+F8")).ok());
    }
    const auto before = hotkey_events().size();
    init_hotkey(app_);
    std::this_thread::sleep_for(kHotkeyStartupDelay + 400ms);
    if (!c.listens_before_the_delay) {
      // Other events, or another window's page, are not what it waits for.
      shell_->report_listening(app_, "main", "capture");
      shell_->report_listening(app_, "overlay", "hotkey");
      std::this_thread::sleep_for(200ms);
      press_and_release("shift+F8");
      std::this_thread::sleep_for(300ms);
      ASSERT_EQ(hotkey_events().size(), before) << "registered before the page listened";
      shell_->report_listening(app_, "main", "hotkey");
      std::this_thread::sleep_for(300ms);
    }
    press_and_release("shift+F8");
    EXPECT_EQ(wait_for_events(before + 2).size(), before + 2);
  }
}

// Once the main page has listened, it stops only while it loads again (the end of onboarding):
// what the hotkey reports meanwhile is handed to the new page, in order, once it listens. A
// chord pressed over and over while it loads hands over its last presses with their releases.
TEST_F(HotkeyTest, PressesWhileTheMainPageReloadsReachItOnceItListens) {
  open_db();
  ASSERT_TRUE(set_binding("Ctrl+Shift+F2", "ptt").ok);
  init_hotkey(app_);  // its start-up registration, of the same chord, is done before the presses
  shell_->report_listening(app_, "main", "hotkey");
  std::this_thread::sleep_for(kHotkeyStartupDelay + 400ms);
  struct Case {
    const char* name;
    int presses;
    std::size_t handed_over;
  };
  for (const Case& c : {Case{"one press", 1, 2}, Case{"more than are kept", 5, 8}}) {
    SCOPED_TRACE(c.name);
    const auto before = hotkey_events().size();
    shell_->report_page_gone(app_, "main");
    for (int i = 0; i < c.presses; ++i) press_and_release("ctrl+shift+F2");
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(hotkey_events().size(), before) << "sent while no page listened";
    shell_->report_listening(app_, "overlay", "hotkey");  // not the page that answers it
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(hotkey_events().size(), before);

    shell_->report_listening(app_, "main", "hotkey");
    auto events = wait_for_events(before + c.handed_over);
    ASSERT_EQ(events.size(), before + c.handed_over);
    for (std::size_t i = before; i < events.size(); ++i) {
      EXPECT_EQ(events[i], event((i - before) % 2 == 0 ? "pressed" : "released", "ptt"));
    }
    // Listening, the page hears each press as it comes, and nothing is handed over twice.
    press_and_release("ctrl+shift+F2");
    EXPECT_EQ(wait_for_events(events.size() + 2).size(), events.size() + 2);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(hotkey_events().size(), events.size() + 2);
  }
}

TEST_F(HotkeyTest, StartupSaysOnStandardErrorWhenTheChordIsTaken) {
  open_db();
  Settings settings;
  settings.hotkey_binding = "Ctrl+Alt+J";
  ASSERT_TRUE(save_settings(app_.state<Db>(), settings).ok());
  platform::DisplayPtr other(XOpenDisplay(nullptr));
  ASSERT_TRUE(other);
  XGrabKey(other.get(), XKeysymToKeycode(other.get(), XK_j), ControlMask | Mod1Mask,
           DefaultRootWindow(other.get()), False, GrabModeAsync, GrabModeAsync);
  XSync(other.get(), False);

  ::testing::internal::CaptureStderr();
  shell_->report_listening(app_, "main", "hotkey");
  init_hotkey(app_);
  std::this_thread::sleep_for(kHotkeyStartupDelay + 400ms);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[talvora] hotkey registration failed: hotkey Control+Alt+KeyJ is already in use by "
            "another application\n");
}

// The database opens only after the start-up delay (a full disk at the first start, a file in
// its place moved away): the start-up registration waits for it, then registers the stored
// binding.
TEST_F(HotkeyTest, StartupWaitsForTheDatabaseAndThenRegistersTheStoredBinding) {
  {
    auto earlier = testing::make_app_shell(dir_.path());
    AppHandle earlier_app(earlier);
    ASSERT_TRUE(init_db(earlier_app).ok());
    Settings settings;
    settings.hotkey_binding = "Alt+F6";
    ASSERT_TRUE(save_settings(earlier_app.state<Db>(), settings).ok());
  }
  shell_->report_listening(app_, "main", "hotkey");
  init_hotkey(app_);
  std::this_thread::sleep_for(kHotkeyStartupDelay + 1s);
  press_and_release("alt+F6");
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(hotkey_events().empty());

  open_db();
  std::this_thread::sleep_for(kHotkeyDatabaseRetryLongest);
  press_and_release("alt+F6");
  EXPECT_EQ(wait_for_events(2).size(), 2u);
}

TEST_F(HotkeyTest, TheProgramsOwnTypingNeverFiresTheHotkey) {
  open_db();
  struct Case {
    const char* binding;
    const char* text;
  };
  // Chords the typer's keys could set off: no modifier, or Shift alone.
  const Case cases[] = {{"Space", "a b c"}, {"`", "x`y`"}, {"Shift+A", "bAAb"}};
  testing::XTestWindow window;
  ASSERT_TRUE(window.focused());
  std::string expected;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.binding);
    ASSERT_TRUE(set_binding(c.binding, "ptt").ok);
    ASSERT_TRUE(inject_text(c.text).ok());
    expected += c.text;
    EXPECT_EQ(window.wait_for_text(expected.size(), 30s), expected);
  }
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(hotkey_events().empty());
  // The grab is back once the typing is over.
  press_and_release("shift+a");
  EXPECT_EQ(wait_for_events(2).size(), 2u);
}

// A binding names the key by where it sits on a US keyboard (the recorder names the pressed key
// so), so on other layouts it fires on that key, not on the key that is labelled with the letter.
TEST_F(HotkeyTest, LetterChordFiresOnTheKeyAtItsPositionOnEveryLayout) {
  open_db();
  struct Case {
    const char* layout;
    const char* binding;
    const char* key_at_position;  // as xdotool names it on that layout
    const char* key_labelled;     // the key that carries the binding's letter there
  };
  const Case cases[] = {
      {"de", "Ctrl+Alt+Z", "ctrl+alt+y", "ctrl+alt+z"},
      {"de", "Ctrl+Alt+Y", "ctrl+alt+z", "ctrl+alt+y"},
      {"fr", "Ctrl+Alt+A", "ctrl+alt+q", "ctrl+alt+a"},
      {"fr", "Ctrl+Alt+W", "ctrl+alt+z", "ctrl+alt+w"},
      {"us", "Ctrl+Alt+Z", "ctrl+alt+z", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.layout) + " " + c.binding);
    testing::command_output(std::string("setxkbmap -layout ") + c.layout);
    ASSERT_TRUE(set_binding(c.binding, "ptt").ok);
    const auto before = hotkey_events().size();
    if (c.key_labelled != nullptr) {
      press_and_release(c.key_labelled);
      std::this_thread::sleep_for(300ms);
      EXPECT_EQ(hotkey_events().size(), before) << "fired on the key labelled with the letter";
    }
    press_and_release(c.key_at_position);
    EXPECT_EQ(wait_for_events(before + 2).size(), before + 2);
  }
  testing::command_output("setxkbmap -layout us");
}

TEST(GlobalShortcutService, MainThreadThatNeverAnswersGivesClosedChannel) {
  auto service = make_global_shortcut_service([](std::function<void()>) {});
  auto outcome = service->register_shortcut(Shortcut{kModAlt, "Space"}, [](ShortcutState) {});
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error(), "receiving on a closed channel");
}

TEST(HotkeyEvent, KindFollowsTheRegisteredMode) {
  testing::TempDir dir;
  auto shell = testing::make_app_shell(dir.path());
  AppHandle app(shell);
  on_hotkey_event(app, "toggle", ShortcutState::Pressed);
  on_hotkey_event(app, "toggle", ShortcutState::Released);
  on_hotkey_event(app, "Toggle", ShortcutState::Pressed);
  on_hotkey_event(app, "", ShortcutState::Pressed);
  std::vector<std::string> seen;
  for (const auto& e : shell->events()) seen.push_back(e.name + " " + e.payload.dump());
  EXPECT_EQ(seen, (std::vector<std::string>{
                      R"(hotkey {"kind":"toggled","mode":"toggle"})",
                      R"(hotkey {"kind":"released","mode":"toggle"})",
                      R"(hotkey {"kind":"pressed","mode":"Toggle"})",
                      R"(hotkey {"kind":"pressed","mode":""})",
                  }));
}

}  // namespace
}  // namespace talvora
