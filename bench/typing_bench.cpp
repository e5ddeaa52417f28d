// Typing speed into a real X client: characters per second from the call until the client has
// read the whole text, and whether every character arrived exactly. Run inside the test
// environment: scripts/with-test-env.sh build/typing_bench
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "inject/inject.h"
#include "support/sound_env.h"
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

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Into a real Qt 5 editor (FeatherPad), which answers the window manager's ping in its own way:
// from the call until the typer has returned, then whether the saved file holds the text.
void bench_qt_editor(const Sample& sample, std::size_t at_least_chars) {
  namespace fs = std::filesystem;
  const fs::path file = fs::temp_directory_path() / "talvora-typing-bench-qt.txt";
  std::ofstream(file).close();
  talvora::testing::ChildProcess editor({"featherpad", file.string()});
  // The benchmark's own window holds the focus: the editor's is given it once it is there.
  bool focused = false;
  for (int i = 0; i < 200 && editor.started() && !focused; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::istringstream windows(
        talvora::testing::command_output("xdotool search --class featherpad 2>/dev/null"));
    for (std::string w; !focused && windows >> w;) {
      talvora::testing::command_output("xdotool windowactivate --sync " + w + " 2>/dev/null");
      focused = talvora::testing::command_output("xdotool getactivewindow") == w + "\n";
    }
  }
  if (!focused) {
    std::printf("%-34s no FeatherPad window with the focus\n", sample.name);
    return;
  }
  std::size_t chars = 0;
  const std::string text = repeated(sample.piece, at_least_chars, &chars);
  const auto t0 = Clock::now();
  const bool ok = talvora::inject_text(text).ok();
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  talvora::testing::command_output("xdotool key ctrl+s");
  std::string saved;
  for (int i = 0; i < 200 && saved != text + "\n"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    saved = file_text(file);
  }
  std::printf("%-34s %6zu chars in %6.3f s = %7.0f chars/s, %s\n", sample.name, chars, seconds,
              chars / seconds, ok && saved == text + "\n" ? "exact" : "TEXT DIFFERS");
  fs::remove(file);
}

}  // namespace

// typing_bench [WORD]: only the samples whose name holds WORD.
int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  const std::vector<Sample> samples = {
      {"prose with capitals and symbols", "Hello World! Dear Sir: (yes)? #42 & 100% done. "},
      {"accents, dashes, emoji", "The quick brown fox — Grüße, naïve café, ß, 😀 jumps over. "},
      {"Greek and Cyrillic", "Ωμέγα Ελληνικά и кириллица: Съешь же ещё этих мягких булок. "},
  };
  talvora::testing::XTestWindow window;
  if (!window.focused()) {
    std::printf("typing: no focused test window (run inside with-test-env)\n");
    return 1;
  }
  std::printf("target: at least 2000 chars/s, every character exact\n");
  for (const auto& sample : samples) {
    if (sample.name_has(only)) bench(window, sample, 5000);
  }
  // Every character needs a key code of its own and there are far fewer spare ones, so nearly
  // every character rewrites one: the slowest case there is.
  const Sample many{"CJK, 120 distinct characters", cjk(120)};
  if (many.name_has(only)) bench(window, many, 600);
  const Sample qt{"Qt 5 editor, mixed text", "Grüße, naïve café — 東京 😀 ½ € Ωμέγα. "};
  if (qt.name_has(only)) bench_qt_editor(qt, 600);
}
