// Typing with an input method running, into the real applications, each text read back from the
// application itself: GTK 3 and Qt 5 read their keys through the input method's module of their
// toolkit (over its bus), xterm through its XIM server. Every text is typed as a dictation of its
// own, into one window per input method, layout and application.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "inject/inject.h"
#include "platform/key_injector.h"
#include "platform/typing/ibus_address.h"
#include "platform/typing/qt_ibus_module.h"
#include "support/desktop_app.h"
#include "support/file_text.h"
#include "support/typing_texts.h"

// After GoogleTest: Xlib's macros (None, Bool) break its headers.
#include <X11/XKBlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

#include "support/display_test.h"
#include "support/focus_log.h"
#include "support/input_method_daemon.h"
#include "support/keyboard_devices.h"

// Built with the program's test tools only (the GTK 3 window among them): the sanitizer builds
// leave the application out, and these tests do not run there.
#ifdef TALVORA_TEXT_WINDOW

namespace talvora {
namespace {

using namespace std::chrono_literals;
using testing::InputMethodKind;

constexpr auto kArrival = 20s;
// The layout loaded before the input method starts (as at a login); then, for the last row, what
// a user changes while it runs: a two-group layout loaded and its second group locked.
struct LayoutCase {
  const char* at_start;
  const char* loaded_later = nullptr;
  int group_later = 0;
};
const LayoutCase kLayouts[] = {{"us"}, {"de"}, {"us,ru"}, {"us", "us,ru", 1}};

// The IBus keyboard engine a desktop selects for the first group of the layout.
std::string ibus_engine(const std::string& layout) {
  return layout == "de" ? "xkb:de::deu" : "xkb:us::eng";
}

std::string describe(const LayoutCase& layout) {
  std::string text = layout.at_start;
  if (layout.loaded_later) text += std::string(" then ") + layout.loaded_later;
  if (layout.group_later) text += " group " + std::to_string(layout.group_later + 1);
  return text;
}

struct App {
  const char* name;
  std::vector<std::string> (*command)(const std::filesystem::path&);
  const char* window_class;
  bool terminal;       // each text ends with a line end and is read as it arrives
  const char* ending;  // what the editor adds when it saves
};

std::vector<std::string> gtk_window(const std::filesystem::path& file) {
  return {TALVORA_TEXT_WINDOW, file.string()};
}
std::vector<std::string> featherpad(const std::filesystem::path& file) {
  return {"featherpad", file.string()};
}
// With the echo a shell leaves on.
std::vector<std::string> konsole(const std::filesystem::path& file) {
  return {"konsole", "--nofork", "-e", "sh", "-c", testing::echoing_terminal_reader(file)};
}
std::vector<std::string> xterm(const std::filesystem::path& file) {
  return {"xterm", "-u8", "-e", "sh", "-c", testing::terminal_reader(file)};
}

const App kApps[] = {
    {"GTK 3 window", gtk_window, "talvora_text_window", false, ""},
    {"FeatherPad (Qt 5)", featherpad, "featherpad", false, "\n"},
    {"xterm", xterm, "xterm", true, ""},
    {"Konsole (KDE, Qt 5)", konsole, "konsole", true, ""},
};

class TypingUnderInputMethods : public testing::DisplayTest {
 protected:
  void SetUp() override {
    testing::DisplayTest::SetUp();
    if (!set_up()) return;
    folder_ =
        std::filesystem::temp_directory_path() / ("talvora-im-apps-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    std::filesystem::remove_all(folder_);
    if (display_) {  // the first group, which a later test expects
      XkbLockGroup(display_.get(), XkbUseCoreKbd, 0);
      XSync(display_.get(), False);
    }
    testing::command_output("setxkbmap -layout us");
  }

  // Under every layout, a daemon started after the layout was loaded, and every text typed into
  // each application and read back from it.
  void expect_every_text_exact(InputMethodKind kind) {
    for (const LayoutCase& layout_case : kLayouts) {
      const std::string layout = describe(layout_case);
      testing::command_output(std::string("setxkbmap -layout ") + layout_case.at_start);
      testing::InputMethodDaemon daemon(kind, ibus_engine(layout_case.at_start));
      ASSERT_TRUE(daemon.ready()) << daemon.name() << " did not start";
      change_layout(layout_case);
      for (const App& app : kApps) {
        SCOPED_TRACE(std::string(app.name) + " with " + daemon.name() + " under " + layout);
        expect_texts_exact(app, daemon, layout);
      }
    }
  }

  // What the user does while the input method runs: the typer and every client see the change.
  void change_layout(const LayoutCase& layout) {
    if (layout.loaded_later) {
      testing::command_output(std::string("setxkbmap -layout ") + layout.loaded_later);
    }
    if (layout.group_later) {
      XkbLockGroup(display_.get(), XkbUseCoreKbd, layout.group_later);
      XSync(display_.get(), False);
    }
  }

  void expect_texts_exact(const App& app, const testing::InputMethodDaemon& daemon,
                          const std::string& layout) {
    std::string name = std::string(daemon.name()) + "-" + layout + "-" + app.window_class;
    std::replace(name.begin(), name.end(), ' ', '-');
    const auto file = folder_ / (name + ".txt");
    std::ofstream(file).close();
    testing::DesktopApp window(app.command(file), app.window_class, daemon.client_env());
    ASSERT_TRUE(window.focused()) << app.name << " did not get the keyboard focus";
    testing::FocusLog focus(testing::focused_window(display_.get()));
    std::string expected;
    for (const testing::TypingText& t : testing::typing_texts()) {
      SCOPED_TRACE(t.kind);
      const std::string text = t.text + (app.terminal ? "\n" : "");
      // Each text by a typer of its own that ends right after it, as the program does when it is
      // closed after a dictation: it gives back the key codes it borrowed once the window has
      // had its time to read them.
      const auto outcome = platform::KeyTyper().type(decode_utf8(text));
      EXPECT_EQ(outcome.sent, outcome.total) << "not every character was typed";
      EXPECT_EQ(testing::keys_down_on_every_keyboard(display_.get()), std::vector<std::string>{});
      EXPECT_EQ(focus.events(), std::vector<std::string>{}) << "the target saw its focus change";
      expected += text;
      if (app.terminal) {
        EXPECT_EQ(testing::wait_for_file_text(file, expected, kArrival), expected);
        expected = testing::file_text(file);  // the next text is judged on its own
      }
    }
    if (!app.terminal) {
      // The GTK window writes its file after every change; the editor saves.
      if (std::string(app.ending) == "\n") {
        testing::command_output("xdotool key --clearmodifiers ctrl+s");
      }
      const std::string saved = expected + app.ending;
      EXPECT_EQ(testing::wait_for_file_text(file, saved, kArrival), saved);
    }
  }

  std::filesystem::path folder_;
};

// xterm hands every key to IBus's XIM server and translates it when the server hands it back:
// the server fell behind a burst, the typer gave its borrowed codes back before xterm had
// translated the keys on them, and the 600-character text lost every borrowed character after
// the first few and its last part ("ç ü ß ñ è û Æ", then only spaces and part of the ASCII).
// Qt 5's IBus module handed a key on at once when IBus's answer was already there as it asked,
// ahead of earlier keys still waiting for theirs: on a busy machine "今日は天" became "今日天は".
// FeatherPad's field tells IBus where its cursor went after each key; Konsole tells it only once
// the echo shows, which the typer does not wait for.
TEST_F(TypingUnderInputMethods, IBusKeepsEveryTextExactAndInOrder) {
  expect_every_text_exact(InputMethodKind::ibus);
}

// The first `count` characters of a UTF-8 text.
std::string first_characters(const std::string& text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t seen = 0; at < text.size(); ++at) {
    const bool starts_character = (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
    if (starts_character && seen++ == count) break;
  }
  return text.substr(0, at);
}

// Qt's IBus module drops a key whose answer does not come, and hands it on when a late one
// does. While IBus is stopped nothing is reported typed; a text it stops answering in the middle
// of stops there and is reported as not typed, what counts as typed of it arrives in order once
// IBus goes on, and the key still waiting for its answer arrives after it or not at all.
TEST_F(TypingUnderInputMethods, AQtWindowIsNotReportedTypedWhileIBusDoesNotAnswer) {
  testing::InputMethodDaemon daemon(InputMethodKind::ibus, ibus_engine("us"));
  ASSERT_TRUE(daemon.ready()) << daemon.name() << " did not start";
  const auto file = folder_ / "ibus-stopped.txt";
  std::ofstream(file).close();
  testing::DesktopApp window(featherpad(file), "featherpad", daemon.client_env());
  ASSERT_TRUE(window.focused()) << "FeatherPad did not get the keyboard focus";
  testing::FocusLog focus(testing::focused_window(display_.get()));

  kill(daemon.pid(), SIGSTOP);
  auto outcome = platform::KeyTyper().type(U"stopped");
  kill(daemon.pid(), SIGCONT);
  EXPECT_EQ(outcome.sent, 0u) << "typed while IBus was stopped";

  const std::string text = testing::mixed_typing_text();
  std::thread stopper([&] {
    std::this_thread::sleep_for(1s);
    kill(daemon.pid(), SIGSTOP);
  });
  outcome = platform::KeyTyper().type(decode_utf8(text));
  stopper.join();
  kill(daemon.pid(), SIGCONT);
  EXPECT_GT(outcome.sent, 0u);
  EXPECT_LT(outcome.sent, outcome.total) << "reported typed though IBus stopped answering";
  EXPECT_EQ(testing::keys_down_on_every_keyboard(display_.get()), std::vector<std::string>{});
  EXPECT_EQ(focus.events(), std::vector<std::string>{}) << "the target saw its focus change";

  testing::command_output("xdotool key --clearmodifiers ctrl+s");
  const std::string counted = first_characters(text, outcome.sent / 2) + "\n";
  const std::string with_waiting_key = first_characters(text, outcome.sent / 2 + 1) + "\n";
  const std::string saved =
      testing::wait_for_file_text(file, {counted, with_waiting_key}, kArrival);
  EXPECT_TRUE(saved == counted || saved == with_waiting_key)
      << "saved: " << saved << "\ncounted as typed: " << counted;
}

// A TCP port of the test's own on loopback that nobody is let in on: it only tells whether a
// client came.
class Listener {
 public:
  Listener() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(fd_, 4) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
  }
  ~Listener() { close(fd_); }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  int port() const { return port_; }
  bool client_came() const {
    pollfd waiting{fd_, POLLIN, 0};
    return poll(&waiting, 1, 0) > 0;
  }

 private:
  int fd_;
  int port_ = 0;
};

// A Qt window with IBus's module whose environment names, where IBus keeps its bus address, a
// FIFO (the typer's open waited for a writer: that dictation hung, every later one, and the
// program's end) or a bus that is not a local socket (the typer sent a nonce file's bytes to the
// port the window chose). Such a window is typed into paced as an unwatched one. Qt's module
// itself asks IBus's portal here, so only the typer looks at the file.
TEST_F(TypingUnderInputMethods, WhatAQtWindowNamesForIBusIsNeitherWaitedOnNorConnectedTo) {
  const auto config = folder_ / "named-config";
  const std::string address_file =
      platform::typing::ibus_address_file(config.string(), "", std::getenv("DISPLAY"));
  ASSERT_FALSE(address_file.empty());
  std::filesystem::create_directories(std::filesystem::path(address_file).parent_path());
  const auto file = folder_ / "named-bus.txt";
  std::ofstream(file).close();
  testing::DesktopApp window(featherpad(file), "featherpad",
                             {"QT_IM_MODULE=ibus", "IBUS_USE_PORTAL=1",
                              "XDG_CONFIG_HOME=" + config.string(), "LANG=C.UTF-8"});
  ASSERT_TRUE(window.focused()) << "FeatherPad did not get the keyboard focus";

  ASSERT_EQ(mkfifo(address_file.c_str(), 0600), 0);
  auto typed = std::async(std::launch::async, [] { return platform::KeyTyper().type(U"fifo "); });
  const bool returned = typed.wait_for(20s) == std::future_status::ready;
  if (!returned) close(open(address_file.c_str(), O_WRONLY | O_NONBLOCK));  // lets the open go on
  EXPECT_TRUE(returned) << "the typing waited on the FIFO";
  auto outcome = typed.get();
  EXPECT_EQ(outcome.sent, outcome.total);

  std::filesystem::remove(address_file);
  Listener listener;
  ASSERT_NE(listener.port(), 0);
  const auto nonce = folder_ / "nonce";
  std::ofstream(nonce) << "0123456789abcdef";
  std::ofstream(address_file) << "IBUS_ADDRESS=nonce-tcp:host=127.0.0.1,port=" << listener.port()
                              << ",noncefile=" << nonce.string() << "\nIBUS_DAEMON_PID=" << getpid()
                              << "\n";
  outcome = platform::KeyTyper().type(U"nonce");
  EXPECT_EQ(outcome.sent, outcome.total);
  EXPECT_FALSE(listener.client_came()) << "the typer connected to the port the window named";

  testing::command_output("xdotool key --clearmodifiers ctrl+s");
  EXPECT_EQ(testing::wait_for_file_text(file, "fifo nonce\n", kArrival), "fifo nonce\n");
}

// Stops a process (SIGSTOP) as soon as the server takes a press of one key, seen among the raw
// key events on a connection of the test's own.
class StopAtPress {
 public:
  StopAtPress(pid_t pid, KeySym key) : display_(XOpenDisplay(nullptr)), pid_(pid) {
    Display* d = display_.get();
    keycode_ = XKeysymToKeycode(d, key);
    int event = 0, error = 0;
    XQueryExtension(d, "XInputExtension", &opcode_, &event, &error);
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    XISelectEvents(d, DefaultRootWindow(d), &mask, 1);
    XSync(d, False);
    watcher_ = std::thread([this] { watch(); });
  }
  ~StopAtPress() {
    done_ = true;
    watcher_.join();
  }
  bool stopped() const { return stopped_; }

 private:
  void watch() {
    Display* d = display_.get();
    pollfd fd{ConnectionNumber(d), POLLIN, 0};
    while (!done_) {
      if (XPending(d) == 0) {
        poll(&fd, 1, 20);
        continue;
      }
      XEvent ev;
      XNextEvent(d, &ev);
      XGenericEventCookie* cookie = &ev.xcookie;
      if (cookie->type != GenericEvent || cookie->extension != opcode_) continue;
      if (!XGetEventData(d, cookie)) continue;
      const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
      if (cookie->evtype == XI_RawKeyPress && raw->detail == keycode_ && !stopped_) {
        kill(pid_, SIGSTOP);
        stopped_ = true;
      }
      XFreeEventData(d, cookie);
    }
  }

  platform::DisplayPtr display_;
  pid_t pid_;
  KeyCode keycode_ = 0;
  int opcode_ = 0;
  std::atomic<bool> stopped_{false};
  std::atomic<bool> done_{false};
  std::thread watcher_;
};

// The module drops a key whose answer does not come: a text is reported typed only once IBus has
// answered for its last key too. And a typing into an IBus that does not answer ends by the
// program's end bound (it gets 15 s for an answer, and more to connect and learn the module).
TEST_F(TypingUnderInputMethods, AQtWindowIsReportedTypedOnlyOnceIBusAnsweredForEveryKey) {
  testing::InputMethodDaemon daemon(InputMethodKind::ibus, ibus_engine("us"));
  ASSERT_TRUE(daemon.ready()) << daemon.name() << " did not start";
  const auto file = folder_ / "ibus-last-key.txt";
  std::ofstream(file).close();
  testing::DesktopApp window(featherpad(file), "featherpad", daemon.client_env());
  ASSERT_TRUE(window.focused()) << "FeatherPad did not get the keyboard focus";
  struct Case {
    const char* name;
    bool stopped_before;
    std::chrono::milliseconds end_after;  // the program's end, from the typing's start
  };
  const Case cases[] = {{"stopped before the typing", true, 1000ms},
                        {"stopped at the press of the last character", false, 3000ms}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::u32string text = U"ends with z";
    std::optional<StopAtPress> stopper;
    if (c.stopped_before) {
      kill(daemon.pid(), SIGSTOP);
    } else {
      stopper.emplace(daemon.pid(), XK_z);
    }
    platform::KeyTyper typer;
    const auto start = std::chrono::steady_clock::now();
    typer.end_waits_by(start + c.end_after);
    const auto outcome = typer.type(text);
    const auto took = std::chrono::steady_clock::now() - start;
    const bool stopped_at_press = stopper && stopper->stopped();
    stopper.reset();
    kill(daemon.pid(), SIGCONT);
    EXPECT_LT(took, c.end_after + 1s) << "the typing ran past the program's end";
    if (c.stopped_before) {
      EXPECT_EQ(outcome.sent, 0u);
    } else {
      EXPECT_TRUE(stopped_at_press);
      EXPECT_EQ(outcome.sent, outcome.total - 2) << "the last character counted as typed";
    }
  }
}

// Each typing into such a window connects to IBus's bus and closes the connection at its end:
// many typings leave no descriptor behind (bench/ibus_watch_memory_bench.cpp measures memory).
TEST_F(TypingUnderInputMethods, EveryConnectionToIBusIsClosedAfterItsTyping) {
  testing::InputMethodDaemon daemon(InputMethodKind::ibus, ibus_engine("us"));
  ASSERT_TRUE(daemon.ready()) << daemon.name() << " did not start";
  const auto bus =
      platform::typing::ibus_address_for({"", daemon.config_home(), "", std::getenv("DISPLAY")});
  ASSERT_EQ(bus.found, platform::typing::IBusAddress::Found::socket) << "no IBus address found";
  const platform::typing::WaitsEnd never;
  const auto descriptors = [] {
    const std::filesystem::directory_iterator fds("/proc/self/fd");
    return std::distance(begin(fds), end(fds));
  };
  const auto typings = [&](int count) {
    for (int i = 0; i < count; ++i) {
      ASSERT_TRUE(platform::typing::QtIBusModule::watch(bus.address, true, never))
          << "no watch made";
    }
  };
  typings(5);  // GDBus's own thread and its descriptors
  const auto before = descriptors();
  typings(300);
  EXPECT_EQ(descriptors(), before);
}

TEST_F(TypingUnderInputMethods, Fcitx5KeepsEveryTextExactAndInOrder) {
  expect_every_text_exact(InputMethodKind::fcitx5);
}

}  // namespace
}  // namespace talvora

#endif  // TALVORA_TEXT_WINDOW
