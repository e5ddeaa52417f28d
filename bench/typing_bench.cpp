// Typing speed into a real X client: characters per second from the call until the client has
// read the whole text, and whether every character arrived exactly. Run inside the test
// environment: scripts/with-test-env.sh build/typing_bench
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "inject/inject.h"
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
}
