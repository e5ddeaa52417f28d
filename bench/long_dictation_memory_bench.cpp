// Resident memory after a long local dictation: a 5-minute dictation followed by ten short ones,
// against ten short ones alone, each in a fresh process with the tiny.en-size generated model
// (its silent decoder, so every dictation decodes the whole recording and nothing else varies).
// Each dictation is handed to the pipeline in-process and run through stop_capture.
//   long_dictation_memory_bench [long seconds=300] [short seconds=3] [short dictations=10]
// Prints the resident size after every dictation of both runs; exits 1 when the run with the long
// dictation ends more than 32 MB above the run without it, or its last short dictations still
// climb (the last three more than 4 MB apart).
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/in_process_app.h"
#include "engine_local/engine_local.h"
#include "support/fed_recording.h"

namespace {

using namespace talvora;

constexpr double kAllowedMb = 32;
constexpr double kLevelMb = 4;

// One run in this process: optionally the long dictation, then the short ones. Writes the
// resident size after each dictation, one number a line, to `out`.
int run(bool with_long, double long_seconds, double short_seconds, int shorts, FILE* out) {
  testing::TempDir tmp;
  AppHandle app = bench::open_in_process_app(tmp.path(), testing::ModelKind::TinyEnSizeSilent);
  if (!app) return 1;
  auto dictate = [&](double seconds) {
    testing::store_fed_recording(app, testing::tone(seconds));
    const auto done =
        testing::call(app, "stop_capture", nlohmann::json::object(), std::chrono::seconds(1800));
    std::fprintf(out, "%.1f\n", done.ok ? bench::resident_mb() : -1.0);
    std::fflush(out);
  };
  if (with_long) dictate(long_seconds);
  for (int i = 0; i < shorts; ++i) dictate(short_seconds);
  clear_model_cache();
  return 0;
}

// The sizes a fresh process reports for one run.
std::vector<double> run_in_child(bool with_long, double long_seconds, double short_seconds,
                                 int shorts) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    FILE* out = fdopen(fds[1], "w");
    _exit(run(with_long, long_seconds, short_seconds, shorts, out));
  }
  close(fds[1]);
  std::vector<double> sizes;
  FILE* in = fdopen(fds[0], "r");
  double mb = 0;
  while (std::fscanf(in, "%lf", &mb) == 1) sizes.push_back(mb);
  std::fclose(in);
  int status = 0;
  waitpid(pid, &status, 0);
  return sizes;
}

void print(const char* label, const std::vector<double>& sizes) {
  std::printf("%-32s", label);
  for (double mb : sizes) std::printf(" %6.1f", mb);
  std::printf("  MB\n");
}

}  // namespace

int main(int argc, char** argv) {
  const double long_seconds = argc > 1 ? std::atof(argv[1]) : 300;
  const double short_seconds = argc > 2 ? std::atof(argv[2]) : 3;
  const int shorts = argc > 3 ? std::atoi(argv[3]) : 10;
  // Forked before any thread exists in this process.
  const auto alone = run_in_child(false, long_seconds, short_seconds, shorts);
  const auto after_long = run_in_child(true, long_seconds, short_seconds, shorts);
  if (alone.size() != static_cast<std::size_t>(shorts) ||
      after_long.size() != static_cast<std::size_t>(shorts + 1) ||
      std::count(after_long.begin(), after_long.end(), -1.0) > 0 ||
      std::count(alone.begin(), alone.end(), -1.0) > 0) {
    std::printf("a run failed\n");
    return 1;
  }
  print("short dictations alone:", alone);
  print("long dictation, then the short:", after_long);
  const double difference = after_long.back() - alone.back();
  const auto last = after_long.end() - std::min<std::ptrdiff_t>(3, shorts);
  const double spread =
      *std::max_element(last, after_long.end()) - *std::min_element(last, after_long.end());
  std::printf(
      "after the last short dictation: %+.1f MB against the short ones alone "
      "(target within %.0f MB); last three %.1f MB apart (target within %.0f MB)\n",
      difference, kAllowedMb, spread, kLevelMb);
  return difference <= kAllowedMb && spread <= kLevelMb ? 0 : 1;
}
