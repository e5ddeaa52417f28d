// The local engine against whisper.cpp's own command-line program, side by side in one run:
// the same 5 s and 11 s speech recordings, the same generated model at tiny.en dimensions (the
// silent-decoder variant, so both do identical, deterministic work), the same thread count and
// greedy decoding. Prints the medians and the ratios, on an idle machine and with `--busy N`
// processes (default: one per logical processor) spinning beside it, as when the user dictates
// while the machine compiles. Idle and busy rounds alternate, so a change in the machine's own
// load hits both alike. `--cli-threads T` and `--cli-policy P` give whisper.cpp's program another
// thread count and an OpenMP wait policy. The engine runs with the policy that the program sets at
// start (passive); GOMP_SPINCOUNT=300000, the OpenMP runtime's own default, shows it without.
//
//   engine_local_bench [--runs N] [--cli PATH] [--busy N] [--cli-threads T] [--cli-policy P]
#include <fmt/format.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <whisper.h>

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

// Processes that each keep a core busy until this is destroyed.
class BusyProcesses {
 public:
  explicit BusyProcesses(int count) {
    for (int i = 0; i < count; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the benchmark
        volatile unsigned long spins = 0;
        for (;;) spins = spins + 1;
      }
      if (pid > 0) pids_.push_back(pid);
    }
    // Let the scheduler spread them before the timing starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ~BusyProcesses() {
    for (pid_t pid : pids_) kill(pid, SIGKILL);
    for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
  }
  BusyProcesses(const BusyProcesses&) = delete;
  BusyProcesses& operator=(const BusyProcesses&) = delete;

 private:
  std::vector<pid_t> pids_;
};

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five;
  in >> one >> five;
  return one + " " + five;
}

bool uses_openmp() {
  return std::string(whisper_print_system_info()).find("OPENMP = 1") != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 7;
  std::string cli = kDefaultCli;
  const unsigned reported = std::thread::hardware_concurrency();
  const int threads = static_cast<int>(reported == 0 ? 4 : reported);
  int busy = threads;
  int cli_threads = threads;
  std::string cli_policy;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    if (flag == "--cli") cli = argv[i + 1];
    if (flag == "--busy") busy = std::max(0, std::atoi(argv[i + 1]));
    if (flag == "--cli-threads") cli_threads = std::max(1, std::atoi(argv[i + 1]));
    if (flag == "--cli-policy") cli_policy = argv[i + 1];
  }
  // The engine runs with the program's wait policy; whisper.cpp's program with none unless asked,
  // as a user runs it.
  const std::string cli_env = cli_policy.empty()
                                  ? "env -u OMP_WAIT_POLICY "
                                  : fmt::format("env OMP_WAIT_POLICY={} ", cli_policy);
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

  const char* policy = std::getenv("OMP_WAIT_POLICY");
  std::printf(
      "engine_local_bench: tiny.en-size silent model, %d threads (cli %d), %d runs, medians\n"
      "ggml: %s, OMP_WAIT_POLICY: %s for the engine, %s for the cli, busy processes: %d, load "
      "average: %s\n",
      threads, cli_threads, runs, uses_openmp() ? "OpenMP" : "own thread pool",
      policy != nullptr ? policy : "(unset)", cli_policy.empty() ? "(unset)" : cli_policy.c_str(),
      busy, load_average().c_str());
  std::printf("%-6s %-8s %10s %10s %10s %12s %12s\n", "load", "audio", "cli ms", "first ms",
              "cached ms", "first/cli", "cached/cli");
  bool ok = true;
  std::vector<std::string> summary;
  for (const double seconds : {5.0, 11.0}) {
    const fs::path wav = tmp.path() / fmt::format("speech-{}s.wav", seconds);
    if (!make_recording(tmp.path(), seconds, wav)) {
      std::fprintf(stderr, "espeak-ng or sox failed\n");
      return 1;
    }
    const std::vector<float> samples = read_pcm16_wav(wav);
    const std::string cli_command =
        fmt::format("{}'{}' -m '{}' -f '{}' -t {} -bs 1 -bo 1 -ng -nfa -np >/dev/null 2>&1",
                    cli_env, cli, model.string(), wav.string(), cli_threads);
    const auto transcribe = [&] {
      return talvora::transcribe_local(app, samples, kModelName, std::nullopt).ok();
    };
    const auto measure = [&](Timings& t) {
      t.cli.push_back(milliseconds([&] { return run(cli_command); }, ok));
      talvora::clear_model_cache();
      t.first.push_back(milliseconds(transcribe, ok));
      t.cached.push_back(milliseconds(transcribe, ok));
    };
    Timings idle, loaded;
    // Interleaved, so a change in machine load hits all of them alike.
    for (int r = 0; r < runs; ++r) {
      measure(idle);
      if (busy > 0) {
        const BusyProcesses spinning(busy);
        measure(loaded);
      }
    }
    const auto print_row = [&](const char* load, const Timings& t) {
      const double cli_ms = median(t.cli);
      const double first_ms = median(t.first);
      const double cached_ms = median(t.cached);
      std::printf("%-6s %-8s %10.1f %10.1f %10.1f %11.2fx %11.2fx\n", load,
                  fmt::format("{}s", seconds).c_str(), cli_ms, first_ms, cached_ms,
                  first_ms / cli_ms, cached_ms / cli_ms);
    };
    print_row("idle", idle);
    if (busy > 0) {
      print_row("busy", loaded);
      summary.push_back(fmt::format("{}s: cached busy/idle {:.2f}x, cli busy/idle {:.2f}x", seconds,
                                    median(loaded.cached) / median(idle.cached),
                                    median(loaded.cli) / median(idle.cli)));
    }
  }
  talvora::clear_model_cache();
  if (!ok) {
    std::fprintf(stderr, "a transcription failed\n");
    return 1;
  }
  for (const auto& line : summary) std::printf("%s\n", line.c_str());
  std::printf("load average at the end: %s\n", load_average().c_str());
  std::printf(
      "targets: first/cli <= 1.05x, cached/cli <= 1.00x (idle and busy), cached busy/idle <= "
      "2.50x\n");
  return 0;
}
