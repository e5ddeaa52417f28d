// Typing into the real applications developers use, each text read back from the application
// itself: terminals run a reader that writes every byte to a file, editors save their file.
// Every text is typed as a dictation of its own, under each layout, into one window per layout.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "inject/inject.h"
#include "platform/key_injector.h"
#include "support/desktop_app.h"
#include "support/sound_env.h"
#include "support/x_test_window.h"

namespace talvora {
namespace {

using namespace std::chrono_literals;

constexpr auto kArrival = 15s;
const char* const kLayouts[] = {"us", "de", "us,ru"};

struct Text {
  const char* kind;
  std::string text;
};

std::string mixed_text() {
  std::string text =
      "Then call parse(x) -> {a: [1, 2], b: \"q\"}; if (n >= 3 && m != 4) { return a|b ^ c; } "
      "ç ü ß ñ è û Æ ø œ İ Ł ó ź 東京都 大阪 北京 欢迎 😀🎉👍🚀 € £ ¥ ₹ ₩ ";
  while (decode_utf8(text).size() < 600) text += "The quick brown fox jumps over the dog, 42. ";
  return text;
}

const std::vector<Text>& texts() {
  // The first one fills every spare key code before its end, in a window's first typing.
  static const std::vector<Text> all = {
      {"Japanese",
       "今日は天気が良いので、公園へ散歩に行きました。友達と昼ご飯を食べて、とても楽しかったです"
       "。"},
      {"ASCII", "Hello World! Dear Sir: (yes)? #42 & 100%"},
      {"accents, CJK, emoji", "Grüße, naïve café — 東京 😀 ½ € Ωμέγα"},
      {"Cyrillic", "Привет, как дела? Всё хорошо: №5, «ёлка» и Ёж!"},
      {"600 characters mixed", mixed_text()},
  };
  return all;
}

bool has_emoji(const std::string& text) {
  for (char32_t c : decode_utf8(text)) {
    if (c > 0xFFFF) return true;
  }
  return false;
}

struct App {
  const char* name;
  // The command line, given the file the text is to reach.
  std::vector<std::string> (*command)(const std::filesystem::path&);
  const char* window_class;
  bool terminal;       // each text ends with a line end; stopped for 2 s during the long one
  bool takes_emoji;    // whether the application can receive characters above U+FFFF
  const char* ending;  // what the editor adds when it saves
  // Whether a text after the window's first may stop before a character the application could
  // not read right (reported as not typed): what arrived must then be exactly the part before.
  bool may_stop = false;
};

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
std::vector<std::string> kwrite(const std::filesystem::path& file) {
  return {"kwrite", file.string()};
}

class TypingIntoApps : public ::testing::Test {
 protected:
  void SetUp() override {
    TALVORA_REQUIRE_TEST_ENV();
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
      const auto file = folder_ / (std::string(app.name) + "-" + layout + ".txt");
      std::ofstream(file).close();
      testing::DesktopApp window(app.command(file), app.window_class);
      ASSERT_TRUE(window.focused()) << app.name << " did not get the keyboard focus";
      std::string expected;
      for (const Text& t : texts()) {
        if (!app.takes_emoji && has_emoji(t.text)) continue;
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
        if (outcome.sent == outcome.total) {
          expected += text;
        } else {
          EXPECT_TRUE(app.may_stop && !expected.empty())
              << "typed " << outcome.sent << " of " << outcome.total << " events";
          expected += utf8(std::u32string_view(chars).substr(0, outcome.sent / 2));
        }
        if (app.terminal) {
          EXPECT_EQ(testing::wait_for_file_text(file, expected, kArrival), expected);
          expected = testing::file_text(file);  // the next text is judged on its own
        }
      }
      if (!app.terminal) {
        testing::command_output("xdotool key --clearmodifiers ctrl+s");
        const std::string saved = expected + app.ending;
        EXPECT_EQ(testing::wait_for_file_text(file, saved, kArrival), saved);
      }
    }
  }

  std::filesystem::path folder_;
  static inline int made_ = 0;
};

// Qt 5 builds its keyboard state anew on every mapping change: a character typed on a code just
// written was read at another level of it ("す" became "っ").
TEST_F(TypingIntoApps, KonsoleReceivesEveryTextExactly) {
  expect_every_text_exact({"konsole", konsole, "konsole", true, true, ""});
}

TEST_F(TypingIntoApps, KWriteReceivesEveryTextExactly) {
  expect_every_text_exact({"kwrite", kwrite, "kwrite", false, false, "\n"});
}

// st never takes a mapping change in: it read a code written mid-text with the meaning it had
// when st translated its first key ("ß" became "ü", "東京" was lost). Its first text arrives
// exactly; a later one that needs a code written anew stops before that character.
TEST_F(TypingIntoApps, StReceivesEveryTextExactlyOrStopsBeforeWhatItCannotRead) {
  expect_every_text_exact({"st", st, "st-256color", true, true, "", true});
}

}  // namespace
}  // namespace talvora
