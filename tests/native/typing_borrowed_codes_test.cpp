// The key codes the typer borrows for characters the map lacks: they go back once the windows
// typed into have read them, so that other programs typing through spare codes find them; a wait
// that fails writes none; and the next start takes back exactly what a run that died recorded,
// from a record no other client of the display can forge.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "inject/inject.h"
#include "platform/key_injector.h"
#include "support/display_test.h"
#include "support/killed_run.h"
#include "support/sound_env.h"
#include "support/typing_texts.h"
#include "support/x_test_window.h"

// After GoogleTest: Xlib's macros (None, Bool) break its headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include "platform/x_handles.h"

namespace talvora {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto kArrival = 60s;
// Longer than any give-back takes here (a window outside the ping is given 3 s).
constexpr auto kGiveBack = 10s;

struct KeyboardMap {
  int per = 0;  // keysyms per key code
  std::vector<KeySym> syms;
  bool operator==(const KeyboardMap&) const = default;
};

KeyboardMap keyboard_map(Display* d) {
  int min = 0, max = 0;
  KeyboardMap map;
  XDisplayKeycodes(d, &min, &max);
  platform::XAllocated<KeySym> raw(
      XGetKeyboardMapping(d, static_cast<KeyCode>(min), max - min + 1, &map.per));
  map.syms.assign(raw.get(), raw.get() + static_cast<std::size_t>(map.per) * (max - min + 1));
  return map;
}

// How many key codes hold other symbols in `after` than in `before`, not counting those that
// were given back (no symbol at all).
std::size_t rebound_codes(const KeyboardMap& before, const KeyboardMap& after) {
  std::size_t rebound = 0;
  for (std::size_t row = 0; row * before.per < before.syms.size(); ++row) {
    const auto from = before.syms.begin() + static_cast<std::ptrdiff_t>(row * before.per);
    const auto to = after.syms.begin() + static_cast<std::ptrdiff_t>(row * after.per);
    const bool empty = std::all_of(to, to + after.per, [](KeySym s) { return s == NoSymbol; });
    if (!empty && !std::equal(from, from + before.per, to)) ++rebound;
  }
  return rebound;
}

KeySym first_keysym(Display* d, KeyCode code) {
  int per = 0;
  platform::XAllocated<KeySym> row(XGetKeyboardMapping(d, code, 1, &per));
  return row && per > 0 ? row.get()[0] : NoSymbol;
}

// The first `count` key codes that map to no symbol.
std::vector<KeyCode> first_spare_codes(Display* d, std::size_t count) {
  int min = 0, max = 0;
  XDisplayKeycodes(d, &min, &max);
  std::vector<KeyCode> codes;
  for (int kc = min; kc <= max && codes.size() < count; ++kc) {
    if (first_keysym(d, static_cast<KeyCode>(kc)) == NoSymbol) {
      int per = 0;
      platform::XAllocated<KeySym> row(XGetKeyboardMapping(d, static_cast<KeyCode>(kc), 1, &per));
      if (std::all_of(row.get(), row.get() + per, [](KeySym s) { return s == NoSymbol; }))
        codes.push_back(static_cast<KeyCode>(kc));
    }
  }
  return codes;
}

bool any_key_down(Display* d) {
  char keys[32];
  XQueryKeymap(d, keys);
  return std::any_of(std::begin(keys), std::end(keys), [](char k) { return k != 0; });
}

// Waits until `done` holds or `bound` has passed; gives whether it held.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// A pid that no process has (a process that ran and was collected).
pid_t dead_pid() {
  testing::ChildProcess gone({"true"});
  const pid_t pid = gone.pid();
  gone.wait();
  return pid;
}

fs::path record_folder() {
  return fs::path(std::getenv("XDG_RUNTIME_DIR")) / "talvora";
}

// The start of the record names of runs on the test display: "typer-DISPLAY-".
std::string record_prefix(Display* d) {
  return std::string("typer-") + DisplayString(d) + "-";
}

std::vector<fs::path> records_of(Display* d, pid_t pid) {
  std::vector<fs::path> found;
  std::error_code error;
  const std::string start = record_prefix(d) + std::to_string(pid) + "-";
  for (const auto& entry : fs::directory_iterator(record_folder(), error)) {
    if (entry.path().filename().string().starts_with(start)) found.push_back(entry.path());
  }
  return found;
}

std::string utf8(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) testing::append_utf8(out, c);
  return out;
}

class TypingBorrowedCodes : public testing::DisplayTest {};

// The user's own symbols on two spare key codes (as xmodmap gives them); a record that names them
// as borrowed, planted for a run that has died. Only a record of the user's own, in a file no one
// else can write, takes them.
TEST_F(TypingBorrowedCodes, TheNextStartTakesBackOnlyWhatARunOfItsOwnRecorded) {
  Display* d = display_.get();
  const std::vector<KeyCode> codes = first_spare_codes(d, 2);
  ASSERT_EQ(codes.size(), 2u);
  const KeySym users[] = {XK_oslash, XK_ssharp};
  const pid_t dead = dead_pid();
  { platform::KeyTyper makes_its_folder; }
  const fs::path record = record_folder() / (record_prefix(d) + std::to_string(dead) + "-1-0.rec");
  const fs::path elsewhere = fs::temp_directory_path() / ("talvora-forged-" + std::to_string(dead));
  const std::string text = "typing 0\n" + std::to_string(codes[0]) + " " +
                           std::to_string(users[0]) + "\n" + std::to_string(codes[1]) + " " +
                           std::to_string(users[1]) + "\n";
  const Atom property =
      XInternAtom(d, ("_TALVORA_TYPER_" + std::to_string(dead) + "_0").c_str(), False);
  auto write_record = [&](const fs::path& path, fs::perms perms) {
    std::ofstream(path) << text;
    fs::permissions(path, perms);
  };
  struct Case {
    const char* name;
    std::function<void()> plant;
    bool taken_back;
  };
  const Case cases[] = {
      {"a property on the root window, where earlier versions kept it",
       [&] {
         const long values[] = {0, codes[0], static_cast<long>(users[0]), codes[1],
                                static_cast<long>(users[1])};
         XChangeProperty(d, DefaultRootWindow(d), property, XA_INTEGER, 32, PropModeReplace,
                         reinterpret_cast<const unsigned char*>(values), 5);
         XSync(d, False);
       },
       false},
      {"a link named as a record",
       [&] {
         write_record(elsewhere, fs::perms::owner_read | fs::perms::owner_write);
         fs::create_symlink(elsewhere, record);
       },
       false},
      {"a file of another user",
       [&] {
         write_record(record, fs::perms::owner_read | fs::perms::owner_write);
         ASSERT_EQ(chown(record.c_str(), 65534, 65534), 0);
       },
       false},
      {"a file others may write", [&] { write_record(record, fs::perms::all); }, false},
      {"a FIFO named as a record", [&] { ASSERT_EQ(mkfifo(record.c_str(), 0600), 0); }, false},
      {"a record of the user's own",
       [&] { write_record(record, fs::perms::owner_read | fs::perms::owner_write); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < 2; ++i) {
      KeySym row[] = {users[i], users[i]};
      XChangeKeyboardMapping(d, codes[i], 2, row, 1);
    }
    XSync(d, False);
    c.plant();
    { platform::KeyTyper starts; }
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(first_keysym(d, codes[i]), c.taken_back ? NoSymbol : users[i]);
    }
    XDeleteProperty(d, DefaultRootWindow(d), property);
    XSync(d, False);
    fs::remove(record);
    fs::remove(elsewhere);
  }
  KeySym none[] = {NoSymbol, NoSymbol};
  for (KeyCode code : codes) XChangeKeyboardMapping(d, code, 2, none, 1);
  XSync(d, False);
}

// A run killed while it waits to bind a code anew holds every spare code and a key; its pid may
// be taken still when the next run starts, by its own zombie or by a process that got it since.
TEST_F(TypingBorrowedCodes, AKilledRunIsTakenBackThoughItsPidIsTaken) {
  Display* d = display_.get();
  const KeyboardMap plain = keyboard_map(d);
  struct Case {
    const char* name;
    bool zombie;
  };
  const Case cases[] = {{"its zombie has the pid", true}, {"another process has the pid", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<testing::ChildProcess> run;
    ASSERT_TRUE(testing::leave_what_a_killed_run_leaves(d, &run));
    ASSERT_EQ(testing::spare_codes(d), 0u) << "the killed run held every spare code";
    testing::ChildProcess other({"sleep", "60"});
    if (!c.zombie) {
      // A pid is reused only after many others: the record is given the other process's pid.
      const pid_t killed = run->pid();
      run.reset();
      const auto left = records_of(d, killed);
      ASSERT_EQ(left.size(), 1u) << "the killed run left no record";
      std::string name = left[0].filename().string();
      const std::string pid = std::to_string(killed);
      name.replace(name.find("-" + pid + "-"), pid.size() + 2,
                   "-" + std::to_string(other.pid()) + "-");
      fs::rename(left[0], left[0].parent_path() / name);
    }
    {
      platform::KeyTyper starts;
      EXPECT_FALSE(any_key_down(d)) << "the key the killed run held is still down";
      EXPECT_EQ(keyboard_map(d), plain) << "the killed run's codes are still bound";
    }
    if (run) {
      EXPECT_EQ(records_of(d, run->pid()), std::vector<fs::path>{});
    }
    EXPECT_EQ(records_of(d, other.pid()), std::vector<fs::path>{});
  }
}

// A typer that holds codes while a window outside the ping may still read them, and a second one
// starting meanwhile (another run on the display): the first one's codes are its own still.
TEST_F(TypingBorrowedCodes, ALiveRunKeepsItsCodesWhenAnotherStarts) {
  Display* d = display_.get();
  testing::XTestWindow window({0ms, {}, false});
  ASSERT_TRUE(window.focused());
  platform::KeyTyper first(1s);  // keeps its codes for 6 s: the window may read late
  const auto outcome = first.type(U"ŧø");
  ASSERT_EQ(outcome.sent, outcome.total);
  const KeyboardMap typed = keyboard_map(d);
  { platform::KeyTyper second; }
  EXPECT_EQ(keyboard_map(d), typed) << "another start took a live run's codes";
  EXPECT_EQ(window.wait_for_text(4, kArrival), "ŧø");
}

// The typer waits to bind a code anew for a window outside the ping; the wait fails. The keys
// sent so far must still be read on the codes as they were sent.
TEST_F(TypingBorrowedCodes, AFailedWaitRewritesNoCode) {
  Display* d = display_.get();
  struct Case {
    const char* name;
    std::function<void(platform::KeyTyper&, Display*)> fail;
  };
  const Case cases[] = {
      {"the program ends", [](platform::KeyTyper& typer,
                              Display*) { typer.end_waits_by(std::chrono::steady_clock::now()); }},
      {"another client keeps the keyboard grabbed",
       [](platform::KeyTyper&, Display* other) {
         ASSERT_EQ(XGrabKeyboard(other, DefaultRootWindow(other), False, GrabModeAsync,
                                 GrabModeAsync, CurrentTime),
                   GrabSuccess);
         XSync(other, False);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::XTestWindow window({0ms, {}, false});
    ASSERT_TRUE(window.focused());
    const std::u32string text =
        decode_utf8("Abc " + testing::utf8_range(0x4E00, 2 * testing::spare_codes(d) + 10));
    platform::DisplayPtr other(XOpenDisplay(nullptr));
    platform::KeyTyper typer(100ms);  // waits 600 ms before it binds a code anew
    auto typed = std::async(std::launch::async, [&] { return typer.type(text); });
    ASSERT_TRUE(wait_until([&] { return testing::spare_codes(d) == 0; }, kArrival));
    std::this_thread::sleep_for(100ms);  // it waits to bind one anew
    const KeyboardMap sent_on = keyboard_map(d);
    c.fail(typer, other.get());
    const auto outcome = typed.get();
    // Given back once the window had its time to read them is no change of what it reads.
    EXPECT_EQ(rebound_codes(sent_on, keyboard_map(d)), 0u)
        << "a code was bound anew after the wait failed";
    XUngrabKeyboard(other.get(), CurrentTime);
    XSync(other.get(), False);
    ASSERT_LT(outcome.sent, outcome.total);
    const std::string sent = utf8(text.substr(0, outcome.sent / 2));
    EXPECT_EQ(window.wait_for_text(sent.size(), kArrival), sent);
  }
}

// Once the window typed into has read them, the codes go back: a window that answers the ping
// when it has, one outside the ping after its bound.
TEST_F(TypingBorrowedCodes, BorrowedCodesGoBackOnceTheWindowHasReadThem) {
  Display* d = display_.get();
  const KeyboardMap plain = keyboard_map(d);
  struct Case {
    const char* name;
    bool answers_ping;
  };
  const Case cases[] = {{"a window that answers the ping", true},
                        {"a window outside the ping", false}};
  platform::KeyTyper typer;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::XTestWindow window({0ms, {}, c.answers_ping});
    ASSERT_TRUE(window.focused());
    const auto outcome = typer.type(U"ŧø € ok");
    EXPECT_EQ(outcome.sent, outcome.total);
    EXPECT_EQ(window.wait_for_text(11, kArrival), "ŧø € ok");
    EXPECT_TRUE(wait_until([&] { return keyboard_map(d) == plain; }, kGiveBack))
        << "the borrowed codes are still bound";
  }
}

// Other programs type characters the map lacks through spare key codes too (xdotool type, a
// password manager's auto-type): after a dictation that bound every spare code, they find them
// again while the program idles.
TEST_F(TypingBorrowedCodes, AnotherProgramTypesThroughSpareCodesAfterADictation) {
  Display* d = display_.get();
  const std::size_t plain = testing::spare_codes(d);
  testing::XTestWindow window;
  ASSERT_TRUE(window.focused());
  const std::string dictated = testing::mixed_typing_text();
  ASSERT_TRUE(inject_text(dictated).ok());
  ASSERT_EQ(window.wait_for_text(dictated.size(), kArrival), dictated);
  // The program idles: the window has read every key.
  EXPECT_TRUE(wait_until([&] { return testing::spare_codes(d) == plain; }, kGiveBack))
      << "the dictation's codes are still bound";
  // Lower case only: xdotool's code for a capital it lacks types the small letter ("Æ" as "æ").
  // It gives each code back half its delay after the key's release, and a window that reads later
  // loses the character: the delay leaves a loaded machine's window time to read.
  const std::string other = "ŧøþ € ωμέγα 東京 ½";
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE("xdotool run " + std::to_string(run + 1));
    const std::size_t before = window.text().size();
    testing::command_output("xdotool type --delay 150 '" + other + "'");
    EXPECT_EQ(window.wait_for_text(before + other.size(), kArrival).substr(before), other);
  }
}

}  // namespace
}  // namespace talvora
