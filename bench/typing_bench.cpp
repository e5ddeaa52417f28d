// Typing speed into a real X client: characters per second from the call until the client has
// read the whole text, and whether every character arrived exactly. Then, each with the tests'
// 600-character mixed text, the applications the typer paces on purpose: LibreOffice Writer with
// either toolkit, and under IBus xterm through its XIM server, FeatherPad (Qt 5) and Konsole
// through its Qt module; FeatherPad without an input method beside them. Run inside the test
// environment: scripts/with-test-env.sh build/typing_bench [WORD]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "inject/inject.h"
#include "support/desktop_app.h"
#include "support/file_text.h"
#include "support/input_method_daemon.h"
#include "support/libreoffice_writer.h"
#include "support/sound_env.h"
#include "support/test_shell.h"
#include "support/typing_texts.h"
#include "support/x_test_window.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Sample {
  const char* name;
  std::string piece;
  bool name_has(const std::string& word) const {
    return std::string(name).find(word) != std::string::npos;
  }
};

std::string repeated(const std::string& piece, std::size_t at_least_chars, std::size_t* chars) {
  std::string text;
  *chars = 0;
  while (*chars < at_least_chars) {
    text += piece;
    *chars += talvora::decode_utf8(piece).size();
  }
  return text;
}

std::string cjk(std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    talvora::testing::append_utf8(out, U'\u4E00' + static_cast<char32_t>(i));
  }
  return out;
}

// One window for all samples: a window made right after another is destroyed may get the same
// id, and the window manager then sometimes never maps it.
void bench(talvora::testing::XTestWindow& window, const Sample& sample,
           std::size_t at_least_chars) {
  std::size_t chars = 0;
  const std::string text = repeated(sample.piece, at_least_chars, &chars);
  const std::size_t before = window.text().size();
  const auto t0 = Clock::now();
  const bool ok = talvora::inject_text(text).ok();
  const auto received =
      window.wait_for_text(before + text.size(), std::chrono::seconds(60)).substr(before);
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  std::printf("%-34s %6zu chars in %6.3f s = %7.0f chars/s, %s\n", sample.name, chars, seconds,
              chars / seconds, ok && received == text ? "exact" : "TEXT DIFFERS");
}

namespace fs = std::filesystem;

// An application the text is typed into, read back from the application itself.
struct AppSample {
  const char* name;
  std::vector<std::string> (*command)(const fs::path& file);
  const char* window_class;
  std::vector<std::string> env = {};
  bool terminal = false;       // its reader writes each byte to the file; else the editor saves
  bool takes_astral = true;    // else the text goes without its characters above U+FFFF
  const char* beginning = "";  // what the editor writes before the text when it saves
  const char* ending = "";     // and after it
  bool asks_format = false;    // saving asks whether to keep the file's format
};

std::vector<std::string> xterm(const fs::path& file) {
  return {"xterm", "-u8", "-e", "sh", "-c", talvora::testing::terminal_reader(file)};
}
std::vector<std::string> featherpad(const fs::path& file) {
  return {"featherpad", file.string()};
}
std::vector<std::string> konsole(const fs::path& file) {
  return {"konsole", "--nofork", "-e", "sh", "-c", talvora::testing::echoing_terminal_reader(file)};
}

std::string without_astral(const std::string& text) {
  std::string out;
  for (char32_t c : talvora::decode_utf8(text)) {
    if (c <= 0xFFFF) talvora::testing::append_utf8(out, c);
  }
  return out;
}

// A terminal is timed until its reader has every byte; an editor until the typer returned (every
// key is sent; the editor shows the last ones a moment later), and then it saves.
void bench_app(const AppSample& app) {
  const talvora::testing::TempDir folder;
  const fs::path file = folder.path() / "typed.txt";
  std::ofstream(file).close();
  talvora::testing::DesktopApp window(app.command(file), app.window_class, app.env);
  if (!window.focused()) {
    std::printf("%-42s no window with the focus\n", app.name);
    return;
  }
  const std::string mixed = talvora::testing::mixed_typing_text();
  const std::string text = app.takes_astral ? mixed : without_astral(mixed);
  const std::size_t chars = talvora::decode_utf8(text).size();
  const auto t0 = Clock::now();
  const bool ok = talvora::inject_text(text).ok();
  if (app.terminal) talvora::testing::wait_for_file_text(file, text, std::chrono::seconds(60));
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  if (!app.terminal) {
    talvora::testing::command_output("xdotool key --clearmodifiers ctrl+s");
    if (app.asks_format) talvora::testing::keep_libreoffice_text_format();
  }
  const std::string expected = app.beginning + text + app.ending;
  const bool exact =
      talvora::testing::wait_for_file_text(file, expected, std::chrono::seconds(20)) == expected;
  std::printf("%-42s %6zu chars in %6.3f s = %7.0f chars/s, %s\n", app.name, chars, seconds,
              chars / seconds, ok && exact ? "exact" : "TEXT DIFFERS");
}

// The test client's samples. They rewrite key codes thousands of times, and the window manager
// goes on taking those changes in long after: a window an application mapped right after them
// was not managed within a minute. So they come after the applications.
bool bench_test_client(const std::string& only) {
  const std::vector<Sample> samples = {
      {"prose with capitals and symbols", "Hello World! Dear Sir: (yes)? #42 & 100% done. "},
      {"accents, dashes, emoji", "The quick brown fox — Grüße, naïve café, ß, 😀 jumps over. "},
      {"Greek and Cyrillic", "Ωμέγα Ελληνικά и кириллица: Съешь же ещё этих мягких булок. "},
  };
  talvora::testing::XTestWindow window;
  if (!window.focused()) {
    std::printf("typing: no focused test window (run inside with-test-env)\n");
    return false;
  }
  std::printf("target: at least 2000 chars/s, every character exact\n");
  for (const auto& sample : samples) {
    if (sample.name_has(only)) bench(window, sample, 5000);
  }
  // Every character needs a key code of its own and there are far fewer spare ones, so nearly
  // every character rewrites one: the slowest case there is.
  const Sample many{"CJK, 120 distinct characters", cjk(120)};
  if (many.name_has(only)) bench(window, many, 600);
  return true;
}

// The applications, each with the 600-character mixed text.
bool bench_apps(const std::string& only) {
  // Writer saves a text file with a byte order mark and a line end.
  const AppSample writer{.name = "",
                         .command = talvora::testing::libreoffice_writer_command,
                         .window_class = "libreoffice-writer",
                         .beginning = "\xEF\xBB\xBF",
                         .ending = "\n",
                         .asks_format = true};
  AppSample writer_own_toolkit = writer, writer_gtk3 = writer;
  writer_own_toolkit.name = "LibreOffice Writer, its own X11 toolkit";
  writer_own_toolkit.env = {"SAL_USE_VCLPLUGIN=gen"};
  writer_gtk3.name = "LibreOffice Writer, GTK 3, no emoji";
  writer_gtk3.env = {"SAL_USE_VCLPLUGIN=gtk3"};
  writer_gtk3.takes_astral = false;
  const std::vector<AppSample> apps = {
      {.name = "FeatherPad (Qt 5), no input method",
       .command = featherpad,
       .window_class = "featherpad",
       .ending = "\n"},
      writer_own_toolkit,
      writer_gtk3,
  };
  // Their environment comes from the daemon.
  std::vector<AppSample> under_ibus = {
      {.name = "xterm through IBus's XIM server",
       .command = xterm,
       .window_class = "xterm",
       .terminal = true},
      {.name = "FeatherPad (Qt 5) with IBus's module",
       .command = featherpad,
       .window_class = "featherpad",
       .ending = "\n"},
      {.name = "Konsole with IBus's module, echo on",
       .command = konsole,
       .window_class = "konsole",
       .terminal = true},
  };
  auto wanted = [&](const AppSample& app) {
    return std::string(app.name).find(only) != std::string::npos;
  };
  std::printf("into applications, the 600-character mixed text, read back from each:\n");
  for (const auto& app : apps) {
    if (wanted(app)) bench_app(app);
  }
  if (std::none_of(under_ibus.begin(), under_ibus.end(), wanted)) return true;
  talvora::testing::InputMethodDaemon ibus(talvora::testing::InputMethodKind::ibus, "xkb:us::eng");
  if (!ibus.ready()) {
    std::printf("IBus did not start\n");
    return false;
  }
  for (auto& app : under_ibus) {
    app.env = ibus.client_env();
    if (wanted(app)) bench_app(app);
  }
  return true;
}

}  // namespace

// typing_bench [WORD]: only the samples whose name holds WORD.
int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  return bench_apps(only) && bench_test_client(only) ? 0 : 1;
}
