// The typer and the user's own keyboard: the modifiers of a hotkey chord still held when the
// typing starts, Shift held on purpose, the take-back after a killed run. Xvfb's own keyboard
// device, driven through XTest's device request, stands in for the physical keyboard: it is a
// keyboard of its own beside the XTest device, as a real one is.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "inject/inject.h"
#include "platform/key_injector.h"
#include "support/display_test.h"
#include "support/sound_env.h"
#include "support/x_test_window.h"

// After GoogleTest: Xlib's macros (None, Bool) break its headers.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstring>

#include "platform/x_handles.h"
#include "support/keyboard_devices.h"
#include "support/killed_run.h"

namespace talvora {
namespace {

using namespace std::chrono_literals;

constexpr auto kArrival = 60s;

using testing::DeviceList;
using testing::keys_down_on_every_keyboard;

// The stand-in for the user's physical keyboard.
class PhysicalKeyboard {
 public:
  explicit PhysicalKeyboard(Display* d) : display_(d) {
    int count = 0;
    DeviceList list(XListInputDevices(d, &count));
    for (int i = 0; i < count; ++i) {
      if (std::strcmp(list.get()[i].name, "Xvfb keyboard") == 0) {
        device_ = XOpenDevice(d, list.get()[i].id);
      }
    }
  }
  ~PhysicalKeyboard() {
    if (device_ != nullptr) XCloseDevice(display_, device_);
  }
  PhysicalKeyboard(const PhysicalKeyboard&) = delete;
  PhysicalKeyboard& operator=(const PhysicalKeyboard&) = delete;

  bool found() const { return device_ != nullptr; }
  void press(KeySym sym) { send(sym, true); }
  void release(KeySym sym) { send(sym, false); }

 private:
  void send(KeySym sym, bool press) {
    XTestFakeDeviceKeyEvent(display_, device_, XKeysymToKeycode(display_, sym),
                            press ? True : False, nullptr, 0, CurrentTime);
    XSync(display_, False);
  }
  Display* display_;
  XDevice* device_ = nullptr;
};

class TypingKeyboards : public testing::DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    if (!set_up()) return;
    keyboard_ = std::make_unique<PhysicalKeyboard>(display_.get());
    ASSERT_TRUE(keyboard_->found()) << "no \"Xvfb keyboard\" device";
    window_ = std::make_unique<testing::XTestWindow>();
    ASSERT_TRUE(window_->focused());
  }

  // Types `text` and gives what arrived of it.
  std::string type_and_read(const std::string& text) {
    const std::size_t before = window_->text().size();
    auto typed = inject_text(text);
    EXPECT_TRUE(typed.ok()) << typed.error();
    return window_->wait_for_text(before + text.size(), kArrival).substr(before);
  }

  std::unique_ptr<PhysicalKeyboard> keyboard_;
  std::unique_ptr<testing::XTestWindow> window_;
};

// The hotkey's typing starts right after the chord's key is let go, while its modifiers are
// still held: they are let go 50-150 ms later, or only after the typing.
TEST_F(TypingKeyboards, AChordsModifiersLetGoLateLeaveNoKeyDownAndTheNextTextExact) {
  struct Case {
    const char* name;
    KeySym key;
    std::chrono::milliseconds modifiers_after;  // after the key; none: after the typing
  };
  const Case cases[] = {
      {"Ctrl+Shift+F9, 50 ms", XK_F9, 50ms},
      {"Ctrl+Shift+F9, 150 ms", XK_F9, 150ms},
      {"Ctrl+Shift+F9, after the typing", XK_F9, 0ms},
      {"Ctrl+Shift+Space, 100 ms", XK_space, 100ms},
      {"Ctrl+Shift+Space, after the typing", XK_space, 0ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    keyboard_->press(XK_Control_L);
    keyboard_->press(XK_Shift_L);
    keyboard_->press(c.key);
    std::this_thread::sleep_for(100ms);  // the window has read what the chord spells
    const std::size_t before = window_->text().size();
    keyboard_->release(c.key);
    const std::string first = "Second ¥ one.";
    auto typed = std::async(std::launch::async, [&] { return inject_text(first); });
    const bool after_the_typing = c.modifiers_after.count() == 0;
    if (after_the_typing) {
      EXPECT_TRUE(typed.get().ok());
    } else {
      std::this_thread::sleep_for(c.modifiers_after);
    }
    keyboard_->release(XK_Shift_L);
    keyboard_->release(XK_Control_L);
    if (!after_the_typing) {
      EXPECT_TRUE(typed.get().ok());
    }
    EXPECT_EQ(window_->wait_for_text(before + first.size(), kArrival).substr(before), first);
    EXPECT_EQ(type_and_read("price: 5 € or ¥ Third"), "price: 5 € or ¥ Third");
    EXPECT_EQ(keys_down_on_every_keyboard(display_.get()), std::vector<std::string>{});
  }
}

// Shift held on purpose through the whole typing: the text arrives as written, Shift is down
// again afterwards on the keyboard that holds it, and nowhere once the user lets go.
TEST_F(TypingKeyboards, ShiftHeldThroughTheTypingStaysTheKeyboardsOwn) {
  keyboard_->press(XK_Shift_L);
  EXPECT_EQ(type_and_read("Held shift: a B ¥"), "Held shift: a B ¥");
  EXPECT_EQ(keys_down_on_every_keyboard(display_.get()),
            std::vector<std::string>{"Xvfb keyboard: Shift_L"});
  keyboard_->release(XK_Shift_L);
  EXPECT_EQ(type_and_read("After: Caps ¥"), "After: Caps ¥");
  EXPECT_EQ(keys_down_on_every_keyboard(display_.get()), std::vector<std::string>{});
}

// A run killed mid-typing leaves the XTest device holding Shift; the next run's start lets go of
// that, and not of the Shift the user holds on the keyboard.
TEST_F(TypingKeyboards, TheTakeBackOfAKilledRunLeavesTheUsersShiftDown) {
  ASSERT_TRUE(testing::leave_what_a_killed_run_leaves(display_.get()));
  const std::vector<std::string> left = keys_down_on_every_keyboard(display_.get());
  ASSERT_FALSE(left.empty()) << "the killed run held Shift";
  for (const std::string& key : left) EXPECT_EQ(key.rfind("Virtual core XTEST keyboard: ", 0), 0u);
  keyboard_->press(XK_Shift_L);
  {
    platform::KeyTyper typer;
    EXPECT_EQ(keys_down_on_every_keyboard(display_.get()),
              std::vector<std::string>{"Xvfb keyboard: Shift_L"});
    XkbStateRec state{};
    XkbGetState(display_.get(), XkbUseCoreKbd, &state);
    EXPECT_EQ(state.mods, static_cast<unsigned>(ShiftMask)) << "the user's Shift was let go";
  }
  keyboard_->release(XK_Shift_L);
  EXPECT_EQ(keys_down_on_every_keyboard(display_.get()), std::vector<std::string>{});
}

// A character key the killed run held down and the user holds on the keyboard as the next run
// starts is let go, not pressed again there: pressed again it typed into the focused window.
TEST_F(TypingKeyboards, TheTakeBackOfAKilledRunTypesNothingOfACharacterKeyTheUserHolds) {
  ASSERT_TRUE(testing::leave_what_a_killed_run_leaves(display_.get()));
  testing::XTestWindow window;
  ASSERT_TRUE(window.focused());
  keyboard_->press(XK_x);
  XTestFakeKeyEvent(display_.get(), XKeysymToKeycode(display_.get(), XK_x), True, CurrentTime);
  XSync(display_.get(), False);
  const std::string before = window.wait_for_text(1, 5s);
  { platform::KeyTyper typer; }
  EXPECT_EQ(window.wait_for_text(before.size() + 1, 1s), before)
      << "the key the user holds was pressed again";
  keyboard_->release(XK_x);
  EXPECT_EQ(keys_down_on_every_keyboard(display_.get()), std::vector<std::string>{});
}

}  // namespace
}  // namespace talvora
