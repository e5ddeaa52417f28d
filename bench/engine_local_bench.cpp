// The local engine against whisper.cpp's own command-line program, side by side in one run:
// the same 5 s and 11 s speech recordings, the same generated model at tiny.en dimensions (the
// silent-decoder variant, so both do identical, deterministic work), the same thread count and
// greedy decoding. Prints the medians and the ratios.
//
//   engine_local_bench [--runs N] [--cli PATH]
#include <fmt/format.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine_local/engine_local.h"
#include "support/test_models.h"
#include "support/test_shell.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using talvora::testing::ModelKind;

constexpr char kModelName[] = "ggml-tiny.en";
constexpr char kSpeech[] =
    "Talvora turns speech into text on this machine. The local engine keeps its model loaded "
    "between dictations, so the second call skips the load. This sentence is long enough for "
    "eleven seconds of audio, give or take a little, at the usual speaking rate of espeak.";

#ifdef TALVORA_WHISPER_CLI_PATH
constexpr const char* kDefaultCli = TALVORA_WHISPER_CLI_PATH;
#else
constexpr const char* kDefaultCli = "";
#endif

bool run(const std::string& command) {
  const int status = std::system(command.c_str());
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// espeak-ng speech, converted by sox to 16 kHz mono 16-bit and cut or padded to `seconds`.
bool make_recording(const fs::path& dir, double seconds, const fs::path& out) {
  const fs::path raw = dir / "speech-raw.wav";
  return run(fmt::format("espeak-ng -w '{}' \"{}\"", raw.string(), kSpeech)) &&
         run(fmt::format("sox -V1 '{}' -r 16000 -c 1 -b 16 '{}' pad 0 {} trim 0 {}", raw.string(),
                         out.string(), seconds, seconds));
}

std::vector<float> read_pcm16_wav(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(std::istreambuf_iterator<char>(in), {});
  const auto data = bytes.find("data");
  std::vector<float> samples;
  if (data == std::string::npos) return samples;
  for (std::size_t i = data + 8; i + 1 < bytes.size(); i += 2) {
    const auto low = static_cast<unsigned char>(bytes[i]);
    const auto high = static_cast<unsigned char>(bytes[i + 1]);
    const auto value = static_cast<std::int16_t>(low | (high << 8));
    samples.push_back(static_cast<float>(value) / 32768.0f);
  }
  return samples;
}

double milliseconds(const std::function<bool()>& work, bool& ok) {
  const auto start = Clock::now();
  ok = work() && ok;
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct Timings {
  std::vector<double> cli, first, cached;
};

}  // namespace

int main(int argc, char** argv) {
  int runs = 7;
  std::string cli = kDefaultCli;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    if (flag == "--cli") cli = argv[i + 1];
  }
  if (cli.empty() || !fs::exists(cli)) {
    std::fprintf(stderr,
                 "whisper-cli not found: configure with -DTALVORA_WHISPER_CLI=ON and build "
                 "engine_local_bench, or pass --cli PATH\n");
    return 2;
  }

  talvora::testing::TempDir tmp;
  const fs::path data_dir = tmp.path() / "data";
  fs::create_directories(data_dir / "models");
  const fs::path model = data_dir / "models" / (std::string(kModelName) + ".bin");
  if (!talvora::testing::write_test_model(model, ModelKind::TinyEnSizeSilent)) {
    std::fprintf(stderr, "cannot write the model\n");
    return 1;
  }
  auto shell = talvora::testing::make_app_shell(data_dir);
  const talvora::AppHandle app(shell);
  const unsigned reported = std::thread::hardware_concurrency();
  const int threads = static_cast<int>(reported == 0 ? 4 : reported);

  std::printf("engine_local_bench: tiny.en-size silent model, %d threads, %d runs, medians\n",
              threads, runs);
  std::printf("%-8s %10s %10s %10s %12s %12s\n", "audio", "cli ms", "first ms", "cached ms",
              "first/cli", "cached/cli");
  bool ok = true;
  for (const double seconds : {5.0, 11.0}) {
    const fs::path wav = tmp.path() / fmt::format("speech-{}s.wav", seconds);
    if (!make_recording(tmp.path(), seconds, wav)) {
      std::fprintf(stderr, "espeak-ng or sox failed\n");
      return 1;
    }
    const std::vector<float> samples = read_pcm16_wav(wav);
    const std::string cli_command =
        fmt::format("'{}' -m '{}' -f '{}' -t {} -bs 1 -bo 1 -ng -nfa -np >/dev/null 2>&1", cli,
                    model.string(), wav.string(), threads);
    const auto transcribe = [&] {
      return talvora::transcribe_local(app, samples, kModelName, std::nullopt).ok();
    };
    Timings t;
    // Interleaved, so a change in machine load hits all three alike.
    for (int r = 0; r < runs; ++r) {
      t.cli.push_back(milliseconds([&] { return run(cli_command); }, ok));
      talvora::clear_model_cache();
      t.first.push_back(milliseconds(transcribe, ok));
      t.cached.push_back(milliseconds(transcribe, ok));
    }
    const double cli_ms = median(t.cli);
    const double first_ms = median(t.first);
    const double cached_ms = median(t.cached);
    std::printf("%-8s %10.1f %10.1f %10.1f %11.2fx %11.2fx\n", fmt::format("{}s", seconds).c_str(),
                cli_ms, first_ms, cached_ms, first_ms / cli_ms, cached_ms / cli_ms);
  }
  talvora::clear_model_cache();
  if (!ok) {
    std::fprintf(stderr, "a transcription failed\n");
    return 1;
  }
  std::printf("targets: first/cli <= 1.05x, cached/cli <= 1.00x\n");
  return 0;
}
