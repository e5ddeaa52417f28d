// What the typing leaves behind in the application it types into and on the X server: no focus
// change in the target (an X client of the test's own logs every focus event the target gets,
// in xterm with focus reporting on, a GTK 3 window and a Qt 5 editor), and no text sent into no
// window (a display of the test's own without a window manager, the focus at PointerRoot or None).
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "inject/inject.h"
#include "platform/key_injector.h"
#include "support/display_test.h"
#include "support/file_text.h"
#include "support/sound_env.h"
#include "support/x_test_window.h"

// After GoogleTest: Xlib's macros (None, Bool) break its headers.
#include <X11/Xlib.h>

#include "platform/x_error_trap.h"
#include "platform/x_handles.h"
#include "support/focus_log.h"
#include "support/focus_switch.h"

namespace talvora {
namespace {

using namespace std::chrono_literals;
using platform::DisplayPtr;

constexpr auto kArrival = 60s;
// A text that needs borrowed key codes on the us layout, so the typer waits for the target to
// read before it binds them, and looks at the keyboard's grab after each wait.
const std::string kBorrowingText = "price: 5 € or ¥ – Grüße";

using testing::file_text;

std::string wait_for_file_text(const std::filesystem::path& path, const std::string& expected) {
  return testing::wait_for_file_text(path, expected, kArrival);
}

using testing::focused_window;
using testing::FocusLog;

// Whether `w` is `top` or lies inside it (a toolkit may give the focus to a window of its own
// inside its top-level window). The focused window may be gone by the time it is asked about: a
// program that starts destroys some of its first windows (FeatherPad's did, and Xlib's default
// handler ended the test).
bool within(Display* d, Window w, Window top) {
  platform::XErrorTrap trap(d);
  while (w != 0 && w != top) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &n) == 0) return false;
    if (children != nullptr) XFree(children);
    if (w == root) return false;
    w = parent;
  }
  return w == top && top != 0;
}

// A program from the system whose window has the keyboard focus (window() is the window that
// holds it); the text it received is read back from a file.
class FocusedProgram {
 public:
  FocusedProgram(const std::vector<std::string>& argv, const std::string& window_class, Display* d)
      : process_(argv) {
    const std::string search = "xdotool search --class " + window_class + " 2>/dev/null";
    for (int i = 0; i < 200 && process_.started() && window_ == 0; ++i) {
      std::this_thread::sleep_for(50ms);
      const Window focus = focused_window(d);
      std::istringstream windows(testing::command_output(search));
      for (unsigned long w = 0; windows >> w;) {
        if (within(d, focus, w)) window_ = focus;
      }
    }
  }
  Window window() const { return window_; }

 private:
  testing::ChildProcess process_;
  Window window_ = 0;
};

class TypingTrace : public testing::DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    if (!set_up()) return;
    folder_ =
        std::filesystem::temp_directory_path() / ("talvora-trace-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // Types two texts (the second one after a pause, as the next dictation) and checks that the
  // target saw no focus change.
  void type_and_expect_no_focus_change(FocusLog& log) {
    ASSERT_TRUE(inject_text(kBorrowingText).ok());
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(inject_text(" Second").ok());
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(log.events(), std::vector<std::string>{}) << "the target saw its focus change";
  }

  std::filesystem::path folder_;
};

TEST_F(TypingTrace, AnXClientTypedIntoGetsNoFocusEvent) {
  testing::XTestWindow window;
  ASSERT_TRUE(window.focused());
  FocusLog log(focused_window(display_.get()));
  type_and_expect_no_focus_change(log);
  const std::string expected = kBorrowingText + " Second";
  EXPECT_EQ(window.wait_for_text(expected.size(), kArrival), expected);
}

// Focus reporting (DECSET 1004, which vim, neovim and tmux turn on) writes ESC [ I and ESC [ O
// into the terminal's input on every focus change; a reader records every byte.
TEST_F(TypingTrace, ATerminalReportingFocusReceivesOnlyTheText) {
  const auto file = folder_ / "terminal.bytes";
  const std::string reader =
      "stty raw -echo; printf '\\033[?1004h'; exec cat > '" + file.string() + "'";
  FocusedProgram terminal({"xterm", "-u8", "-e", "sh", "-c", reader}, "xterm", display_.get());
  ASSERT_NE(terminal.window(), 0u) << "xterm did not get the keyboard focus";
  std::this_thread::sleep_for(500ms);  // the reader has turned reporting on and is reading
  // The terminal's own focus-in may have been reported already; nothing more may come.
  const std::string before = file_text(file);
  FocusLog log(terminal.window());
  type_and_expect_no_focus_change(log);
  const std::string expected = before + kBorrowingText + " Second";
  EXPECT_EQ(wait_for_file_text(file, expected), expected);
}

#ifdef TALVORA_TEXT_WINDOW
TEST_F(TypingTrace, AGtkWindowReceivesTheTextWithoutAFocusChange) {
  const auto file = folder_ / "gtk.txt";
  FocusedProgram window({TALVORA_TEXT_WINDOW, file.string()}, "talvora_text_window",
                        display_.get());
  ASSERT_NE(window.window(), 0u) << "the GTK window did not get the keyboard focus";
  FocusLog log(window.window());
  type_and_expect_no_focus_change(log);
  const std::string expected = kBorrowingText + " Second";
  EXPECT_EQ(wait_for_file_text(file, expected), expected);
}
#endif

TEST_F(TypingTrace, AQt5EditorReceivesTheTextWithoutAFocusChange) {
  const auto file = folder_ / "qt.txt";
  std::ofstream(file).close();
  FocusedProgram editor({"featherpad", file.string()}, "featherpad", display_.get());
  ASSERT_NE(editor.window(), 0u) << "FeatherPad did not get the keyboard focus";
  FocusLog log(editor.window());
  type_and_expect_no_focus_change(log);
  testing::command_output("xdotool key ctrl+s");
  const std::string expected = kBorrowingText + " Second\n";
  EXPECT_EQ(wait_for_file_text(file, expected), expected) << "saved with a final line end";
}

// An X server of the test's own, with no window manager: the focus stays where it is set.
class TypingWithoutWindowManager : public ::testing::Test {
 protected:
  void SetUp() override {
    TALVORA_REQUIRE_TEST_ENV();
    const auto file =
        std::filesystem::temp_directory_path() / ("talvora-display-" + std::to_string(getpid()));
    std::filesystem::remove(file);
    server_ = std::make_unique<testing::ChildProcess>(std::vector<std::string>{
        "sh", "-c",
        "exec Xvfb -displayfd 3 -screen 0 1280x800x24 -noreset -nolisten tcp 3>'" + file.string() +
            "' 2>/dev/null"});
    for (int i = 0; i < 200 && file_text(file).find('\n') == std::string::npos; ++i)
      std::this_thread::sleep_for(25ms);
    const std::string number = file_text(file);
    std::filesystem::remove(file);
    ASSERT_NE(number.find('\n'), std::string::npos) << "Xvfb did not start";
    const char* shared = std::getenv("DISPLAY");
    saved_display_ = shared != nullptr ? shared : "";
    setenv("DISPLAY", (":" + number.substr(0, number.find('\n'))).c_str(), 1);
    display_.reset(XOpenDisplay(nullptr));
    ASSERT_TRUE(display_);
  }
  void TearDown() override {
    display_.reset();
    if (!saved_display_.empty()) setenv("DISPLAY", saved_display_.c_str(), 1);
    server_.reset();
  }

  DisplayPtr display_;
  std::unique_ptr<testing::ChildProcess> server_;
  std::string saved_display_;
};

// With the focus at PointerRoot the keys go to the window under the pointer; over no window,
// or with the focus None, they would reach nobody, and nothing is sent.
TEST_F(TypingWithoutWindowManager, KeysFollowThePointerAndNeverGoToNoWindow) {
  struct Case {
    const char* name;
    Window focus;
    int pointer_x, pointer_y;  // the test window covers 10..410 x 10..90
    bool arrives;
  };
  const Case cases[] = {
      {"PointerRoot, pointer over the window", PointerRoot, 200, 50, true},
      {"PointerRoot, pointer over no window", PointerRoot, 900, 600, false},
      {"the root window, pointer over no window", DefaultRootWindow(display_.get()), 900, 600,
       false},
      {"None, pointer over the window", None, 200, 50, false},
  };
  testing::XTestWindow window;
  ASSERT_TRUE(window.focused());
  platform::KeyTyper typer;
  std::string expected;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Display* d = display_.get();
    XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, c.pointer_x, c.pointer_y);
    XSetInputFocus(d, c.focus, RevertToNone, CurrentTime);
    XSync(d, False);
    const std::string text = "Grüße € ";
    const auto outcome = typer.type(decode_utf8(text));
    EXPECT_EQ(outcome.total, decode_utf8(text).size() * 2);
    if (c.arrives) {
      EXPECT_EQ(outcome.sent, outcome.total);
      expected += text;
    } else {
      EXPECT_EQ(outcome.sent, 0u) << "keys counted as typed that reached no window";
    }
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(window.wait_for_text(expected.size(), kArrival), expected);
  }
}

// At PointerRoot the keys follow the pointer: once it moves onto another window, the typing stops.
TEST_F(TypingWithoutWindowManager, TheTypingStopsWhereThePointerLeavesTheWindow) {
  Display* d = display_.get();
  testing::XTestWindow window;
  testing::XTestWindow other;  // over the first one, with the focus
  ASSERT_TRUE(other.focused());
  XMoveWindow(d, focused_window(d), 500, 300);
  XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, 200, 50);
  XSetInputFocus(d, PointerRoot, RevertToNone, CurrentTime);
  XSync(d, False);
  testing::expect_typing_stops_where_the_keys_move(window, [&]() -> testing::XTestWindow& {
    XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, 700, 340);
    XSync(d, False);
    return other;
  });
}

}  // namespace
}  // namespace talvora
