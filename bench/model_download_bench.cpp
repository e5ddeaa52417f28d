// Model download throughput from a loopback server, against curl fetching the same file to disk
// in the same run. Every progress event is emitted (and serialised) as in the program.
//   model_download_bench [megabytes=200] [rounds=3]
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "models/download.h"
#include "support/loopback_http.h"
#include "support/test_shell.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The shell's part of an event: the payload text handed over, counted, then dropped.
class CountingShell final : public talvora::AppBackend {
 public:
  explicit CountingShell(fs::path data_dir) : data_dir_(std::move(data_dir)) {}
  void emit(const std::string&, const std::string& payload) override {
    // Atomic counters, so the totals hold whichever thread emits.
    ++events;
    bytes += payload.size();
  }
  bool has_window(const std::string&) override { return true; }
  talvora::Result<void> window_op(const std::string&, talvora::WindowOp) override { return {}; }
  // The folder differs for each round, so a download finds nothing left by the one before.
  talvora::Result<fs::path> app_data_dir() override { return data_dir_; }
  talvora::GlobalShortcutService* global_shortcut() override { return nullptr; }

  std::atomic<std::size_t> events{0};
  std::atomic<std::size_t> bytes{0};

 private:
  fs::path data_dir_;
};

// Takes a copy, so the caller's order survives the sort. Needs at least one value; an even count
// gives the upper of the two middle ones: of four values, the third smallest.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t megabytes = argc > 1 ? std::stoul(argv[1]) : 200;
  const int rounds = argc > 2 ? std::stoi(argv[2]) : 3;
  const std::size_t size = megabytes * 1024 * 1024;

  talvora::testing::LoopbackHttpServer server;
  if (!server.start()) {
    std::fprintf(stderr, "cannot listen on 127.0.0.1\n");
    return 1;
  }
  talvora::testing::ScriptedResponse file;
  file.body.assign(size, 'm');
  file.chunk_size = 1024 * 1024;
  // Served as the default response, so curl and the download get the same bytes whatever path each
  // asks for.
  server.set_default_response(file);

  talvora::testing::TempDir dir;
  const std::string name = "ggml-medium";
  const std::string url = fmt::format("{}/{}.bin", server.base_url(), name);
  const fs::path curl_target = dir.path() / "curl.bin";

  std::vector<double> ours;
  std::vector<double> theirs;
  std::size_t events = 0;
  // Both transfers run in each round, so a change in the machine's load touches both sets of
  // times.
  for (int round = 0; round < rounds; ++round) {
    auto start = Clock::now();
    const std::string command = fmt::format("curl -s -o '{}' '{}'", curl_target.string(), url);
    // Without its fail option curl exits with 0 even on an HTTP error status, so the size is
    // compared too. The time taken includes starting a shell and curl, which weighs more the
    // smaller the file is.
    if (std::system(command.c_str()) != 0 || fs::file_size(curl_target) != size) {
      std::fprintf(stderr, "curl failed\n");
      return 1;
    }
    theirs.push_back(seconds_since(start));

    auto shell = std::make_shared<CountingShell>(dir.path() / fmt::format("data{}", round));
    talvora::AppHandle app(shell);
    start = Clock::now();
    auto done = talvora::download_model_from(app, name, server.base_url());
    ours.push_back(seconds_since(start));
    if (!done.ok()) {
      std::fprintf(stderr, "download failed: %s\n", done.error().c_str());
      return 1;
    }
    // Each round has a new shell whose counter starts at zero, so this ends as the count of the
    // last download, not a sum.
    events = shell->events;
    // Keeps disk use from growing by one model per round.
    fs::remove_all(dir.path() / fmt::format("data{}", round));
  }

  const double mb = static_cast<double>(size) / (1024.0 * 1024.0);
  // Rates come from the median times: 200 MB in 0.5 s is 400 MB/s, and against curl's 0.4 s, or
  // 500 MB/s, the ratio is 0.80.
  const double ours_rate = mb / median(ours);
  const double curl_rate = mb / median(theirs);
  std::printf("file: %zu MB, rounds: %d, progress events per download: %zu\n", megabytes, rounds,
              events);
  std::printf("download_model: median %.3f s  (%.0f MB/s)\n", median(ours), ours_rate);
  std::printf("curl to disk:   median %.3f s  (%.0f MB/s)\n", median(theirs), curl_rate);
  // The target is only printed; a lower ratio still exits with 0.
  std::printf("ratio: %.2fx curl's rate (target >= 0.90)\n", ours_rate / curl_rate);
  return 0;
}
