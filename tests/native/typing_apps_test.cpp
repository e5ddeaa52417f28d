// Typing into the real applications developers use, each text read back from the application
// itself: terminals run a reader that writes every byte to a file, editors save their file.
// Every text is typed as a dictation of its own, under each layout, into one window per layout;
// after each one no key is left down and the window that has the focus saw no focus change.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <string>
#include <vector>

#include "inject/inject.h"
#include "platform/key_injector.h"
#include "support/desktop_app.h"
#include "support/display_test.h"
#include "support/sound_env.h"
#include "support/typing_texts.h"
#include "support/x_test_window.h"

// After GoogleTest: Xlib's macros (None, Bool) break its headers.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <xkbcommon/xkbcommon.h>

#include "platform/typing/seen_codes.h"
#include "support/focus_log.h"
#include "support/keyboard_devices.h"
#include "support/libreoffice_writer.h"

namespace talvora {
namespace {

using namespace std::chrono_literals;

constexpr auto kArrival = 15s;
const char* const kLayouts[] = {"us", "de", "us,ru"};

using Text = testing::TypingText;
const std::vector<Text>& texts() {
  return testing::typing_texts();
}

// Where the first character above U+FFFF stands, or the text's length.
std::size_t first_astral(std::u32string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] <= 0xFFFF) ++i;
  return i;
}

struct App {
  const char* name;
  // The command line, given the file the text is to reach.
  std::vector<std::string> (*command)(const std::filesystem::path&);
  const char* window_class;
  bool terminal;       // each text ends with a line end; stopped for 2 s during the long one
  bool takes_emoji;    // else the typing stops before the first character above U+FFFF
  const char* ending;  // what the editor adds when it saves
  // It reads every key code as it was at its first typing (st): a text stops exactly before the
  // first character that neither its layout nor the borrowed codes it saw then give it (reported
  // as not typed), and what arrived is the part before.
  bool keeps_first_map = false;
  std::vector<std::string> env = {};
  const char* beginning = "";    // what the editor writes before the text
  bool asks_format = false;      // saving asks whether to keep the file's format (Enter keeps it)
  bool trims_line_ends = false;  // saving drops the spaces at the end of a line
  bool saves_itself = false;     // it writes its file after every change
};

// Every character the server's keyboard map gives, on any code, group and level.
std::set<char32_t> characters_on_the_map(Display* d) {
  std::set<char32_t> found;
  XkbDescPtr xkb = XkbGetMap(d, XkbAllClientInfoMask, XkbUseCoreKbd);
  if (!xkb) return found;
  for (int code = xkb->min_key_code; code <= xkb->max_key_code; ++code) {
    const auto key = static_cast<KeyCode>(code);
    for (int group = 0; group < XkbKeyNumGroups(xkb, key); ++group) {
      for (int level = 0; level < XkbKeyGroupWidth(xkb, key, group); ++level) {
        const char32_t c =
            xkb_keysym_to_utf32(static_cast<xkb_keysym_t>(XkbKeySymEntry(xkb, key, level, group)));
        if (c != 0) found.insert(c);
      }
    }
  }
  XkbFreeKeyboard(xkb, 0, True);
  return found;
}

// Where the typing into a window that keeps its first map must stop: before the first character
// that neither its layout nor the typer's record on the window of the codes it saw then give.
std::size_t first_unseen(std::u32string_view text, const std::set<char32_t>& layout,
                         const platform::typing::BorrowedMap& seen) {
  std::set<char32_t> readable = layout;
  for (const auto& [code, entry] : seen) {
    for (KeySym sym : entry.levels) {
      readable.insert(xkb_keysym_to_utf32(static_cast<xkb_keysym_t>(sym)));
    }
  }
  std::size_t i = 0;
  // A line end is typed with Return, which gives a carriage return.
  while (i < text.size() && readable.count(text[i] == U'\n' ? U'\r' : text[i]) != 0) ++i;
  return i;
}

std::string utf8(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) testing::append_utf8(out, c);
  return out;
}

std::vector<std::string> konsole(const std::filesystem::path& file) {
  return {"konsole", "--nofork", "-e", "sh", "-c", testing::terminal_reader(file)};
}
std::vector<std::string> st(const std::filesystem::path& file) {
  return {"st", "-e", "sh", "-c", testing::terminal_reader(file)};
}
// A Swing text area of the test's own, run from its source.
std::vector<std::string> swing(const std::filesystem::path& file) {
  return {"java", TALVORA_SWING_TEXT, file.string()};
}
std::vector<std::string> kwrite(const std::filesystem::path& file) {
  return {"kwrite", file.string()};
}

// Writer on a text file of its own, saved as UTF-8 with a byte order mark and a final line end.
App libreoffice_writer() {
  App app{"libreoffice", testing::libreoffice_writer_command, "libreoffice-writer", false, true,
          "\n"};
  app.beginning = "\xEF\xBB\xBF";
  app.asks_format = true;
  return app;
}

class TypingIntoApps : public testing::DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    if (!set_up()) return;
    folder_ = std::filesystem::temp_directory_path() /
              ("talvora-apps-" + std::to_string(getpid()) + "-" + std::to_string(++made_));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    std::filesystem::remove_all(folder_);
    testing::command_output("setxkbmap -layout us");
  }

  // Types every text into the application under every layout and reads it back.
  void expect_every_text_exact(const App& app) {
    for (const char* layout : kLayouts) {
      SCOPED_TRACE(std::string(app.name) + " under " + layout);
      testing::command_output(std::string("setxkbmap -layout ") + layout);
      const std::set<char32_t> layout_characters = characters_on_the_map(display_.get());
      const auto file = folder_ / (std::string(app.name) + "-" + layout + ".txt");
      std::ofstream(file).close();
      testing::DesktopApp window(app.command(file), app.window_class, app.env);
      ASSERT_TRUE(window.focused()) << app.name << " did not get the keyboard focus";
      testing::FocusLog focus(testing::focused_window(display_.get()));
      std::string expected;
      for (const Text& t : texts()) {
        SCOPED_TRACE(t.kind);
        const std::string text = t.text + (app.terminal ? "\n" : "");
        const bool stop = app.terminal && t.kind == texts().back().kind;
        if (stop) kill(window.pid(), SIGSTOP);
        const std::u32string chars = decode_utf8(text);
        auto typed =
            std::async(std::launch::async, [&] { return platform::program_typer().type(chars); });
        if (stop) {
          std::this_thread::sleep_for(2s);
          kill(window.pid(), SIGCONT);
        }
        const auto outcome = typed.get();
        EXPECT_EQ(testing::keys_down_on_every_keyboard(display_.get()), std::vector<std::string>{});
        EXPECT_EQ(focus.events(), std::vector<std::string>{}) << "the target saw its focus change";
        const std::size_t stop_at = outcome.sent / 2;
        if (app.keeps_first_map) {
          const auto seen = platform::typing::seen_codes(display_.get(), focus.window());
          ASSERT_TRUE(seen) << "no record of the codes the window saw";
          EXPECT_EQ(stop_at, first_unseen(chars, layout_characters, *seen))
              << "typed " << outcome.sent << " of " << outcome.total << " events";
          // Its first typing writes what the text needs ahead of the first key.
          if (expected.empty()) {
            EXPECT_EQ(stop_at, chars.size()) << "the first text stopped";
          }
        } else if (outcome.sent != outcome.total) {
          EXPECT_TRUE(!app.takes_emoji && stop_at == first_astral(chars))
              << "typed " << outcome.sent << " of " << outcome.total << " events";
        }
        expected += utf8(std::u32string_view(chars).substr(0, stop_at));
        if (app.terminal) {
          EXPECT_EQ(testing::wait_for_file_text(file, expected, kArrival), expected);
          expected = testing::file_text(file);  // the next text is judged on its own
        }
      }
      if (!app.terminal) {
        if (!app.saves_itself) testing::command_output("xdotool key --clearmodifiers ctrl+s");
        if (app.asks_format) testing::keep_libreoffice_text_format();
        if (app.trims_line_ends) expected.erase(expected.find_last_not_of(' ') + 1);
        const std::string saved = app.beginning + expected + app.ending;
        EXPECT_EQ(testing::wait_for_file_text(file, saved, kArrival), saved);
      }
    }
  }

  // The window's own word about its process, changed after it appeared: a sandbox's pid (its
  // own namespace's number), then another machine's name. Each text is typed up to its first
  // character above U+FFFF, which the application would not take, and not past it.
  void expect_a_stop_before_an_emoji_whatever_the_window_says(const App& app) {
    const auto file = folder_ / (std::string(app.name) + "-claims.txt");
    std::ofstream(file).close();
    testing::DesktopApp window(app.command(file), app.window_class, app.env);
    ASSERT_TRUE(window.focused()) << app.name << " did not get the keyboard focus";
    const std::string claims[] = {"-f _NET_WM_PID 32c -set _NET_WM_PID 2",
                                  "-f WM_CLIENT_MACHINE 8s -set WM_CLIENT_MACHINE build-server"};
    std::string expected;
    for (const std::string& claim : claims) {
      SCOPED_TRACE(claim);
      testing::command_output("xprop -id " + window.window() + " " + claim);
      const auto outcome = platform::program_typer().type(U"a\U0001F600b");
      EXPECT_EQ(outcome.sent, 2u) << "typed past the emoji";
      expected += "a";
    }
    if (!app.saves_itself) testing::command_output("xdotool key --clearmodifiers ctrl+s");
    const std::string saved = app.beginning + expected + app.ending;
    EXPECT_EQ(testing::wait_for_file_text(file, saved, kArrival), saved);
  }

  std::filesystem::path folder_;
  static inline int made_ = 0;
};

// Qt 5 builds its keyboard state anew on every mapping change: a character typed on a code just
// written was read at another level of it ("す" became "っ").
TEST_F(TypingIntoApps, KonsoleReceivesEveryTextExactly) {
  expect_every_text_exact({"konsole", konsole, "konsole", true, true, ""});
}

// KTextEditor drops every character above U+FFFF: the typing stops before the first of them,
// and the dictation is not typed.
TEST_F(TypingIntoApps, KWriteReceivesEveryTextExactlyOrStopsBeforeAnEmoji) {
  App app{"kwrite", kwrite, "kwrite", false, false, "\n"};
  app.trims_line_ends = true;
  expect_every_text_exact(app);
}

// The process is the one the X server saw on the window's connection: KWrite given a sandbox's
// pid or another machine's name got "a😀b" as "ab" and the typing reported success.
TEST_F(TypingIntoApps, KWriteStopsBeforeAnEmojiWhateverItSaysOfItsProcess) {
  App app{"kwrite", kwrite, "kwrite", false, false, "\n"};
  expect_a_stop_before_an_emoji_whatever_the_window_says(app);
}

// st never takes a mapping change in: it read a code written mid-text with the meaning it had
// when st translated its first key ("ß" became "ü", "東京" was lost). Its first text arrives
// exactly; a later one that needs a code written anew stops exactly before that character.
TEST_F(TypingIntoApps, StReceivesEveryTextExactlyOrStopsBeforeWhatItCannotRead) {
  App app{"st", st, "st-256color", true, true, ""};
  app.keeps_first_map = true;
  expect_every_text_exact(app);
}

// The typer gives borrowed codes back once the window has read them, but st reads every code as
// it was at its first key: the codes it saw stay bound, so that a later text into it, after one
// into another window that borrowed codes of its own, still arrives.
TEST_F(TypingIntoApps, StKeepsTheCodesItSawWhileTheOthersGoBack) {
  const auto file = folder_ / "st.txt";
  testing::DesktopApp terminal(st(file), "st-256color");
  ASSERT_TRUE(terminal.focused()) << "st did not get the keyboard focus";
  platform::KeyTyper typer;
  const std::string text = "ŧø\n";
  auto outcome = typer.type(decode_utf8(text));
  ASSERT_EQ(outcome.sent, outcome.total);
  ASSERT_EQ(testing::wait_for_file_text(file, text, kArrival), text);
  std::this_thread::sleep_for(4s);  // past the bound for a window outside the ping
  {
    testing::XTestWindow other;
    ASSERT_TRUE(other.focused());
    outcome = typer.type(U"€¥");
    EXPECT_EQ(outcome.sent, outcome.total);
    EXPECT_EQ(other.wait_for_text(5, kArrival), "€¥");
  }
  testing::command_output("xdotool search --onlyvisible --class st-256color windowactivate --sync");
  outcome = typer.type(decode_utf8(text));
  EXPECT_EQ(outcome.sent, outcome.total) << "st would have read another character";
  EXPECT_EQ(testing::wait_for_file_text(file, text + text, kArrival), text + text);
}

// LibreOffice's own X11 toolkit (what it uses outside GNOME and KDE) took two equal keys of one
// burst for one ("Hello" became "Helo", "100%" became "10%"), Writer put an emoji ahead of the
// keys typed just before it ("欢迎 😀" became "欢迎😀 "), and a code written while it still took
// in the change before lost its key ("楽しかった" became "しかった", in the Japanese text, which
// rebinds codes).
TEST_F(TypingIntoApps, LibreOfficeWithItsOwnToolkitReceivesEveryTextExactly) {
  App app = libreoffice_writer();
  app.env = {"SAL_USE_VCLPLUGIN=gen"};
  expect_every_text_exact(app);
}

// With GTK 3 (what it uses on a GTK desktop) LibreOffice drops every character above U+FFFF:
// the typing stops before the first of them, and the dictation is not typed.
TEST_F(TypingIntoApps, LibreOfficeWithGtk3ReceivesEveryTextExactlyOrStopsBeforeAnEmoji) {
  App app = libreoffice_writer();
  app.env = {"SAL_USE_VCLPLUGIN=gtk3"};
  app.takes_emoji = false;
  expect_every_text_exact(app);
}

// Java's AWT keeps only the low 16 bits of a character above U+FFFF ("😀" U+1F600 became
// U+F600): the typing stops before it, and the dictation is not typed.
TEST_F(TypingIntoApps, SwingReceivesEveryTextExactlyOrStopsBeforeAnEmoji) {
  App app{"swing", swing, "com-sun-tools-javac-launcher-Main", false, false, ""};
  app.saves_itself = true;
  expect_every_text_exact(app);
}

// Swing given a sandbox's pid or another machine's name got "a😀b" as "a\uF600b" and the
// typing reported success.
TEST_F(TypingIntoApps, SwingStopsBeforeAnEmojiWhateverItSaysOfItsProcess) {
  App app{"swing", swing, "com-sun-tools-javac-launcher-Main", false, false, ""};
  app.saves_itself = true;
  expect_a_stop_before_an_emoji_whatever_the_window_says(app);
}

}  // namespace
}  // namespace talvora
