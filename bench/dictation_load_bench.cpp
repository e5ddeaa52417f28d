// Many dictations in one process: every row stored, and resident memory that stays flat.
// Each dictation is a short tone handed to the pipeline in-process (no sound server), run
// through stop_capture with the generated silent model, which decodes every window to an
// empty text at once.
//   dictation_load_bench [dictations=10000]
// Prints the resident size after 100 and after 1,000 dictations (and every further 1,000), the
// time per dictation and the rows found in the file; exits 1 when a row is missing or the size
// after 1,000 is more than 10 % above the size after 100.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/in_process_app.h"
#include "db/db.h"
#include "engine_local/engine_local.h"
#include "support/fed_recording.h"
#include "support/test_models.h"
#include "support/test_shell.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace talvora;

long rows_in(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  long count = -1;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM history", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
      count = sqlite3_column_int64(stmt, 0);
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  const long dictations = argc > 1 ? std::atol(argv[1]) : 10000;
  testing::TempDir tmp;
  AppHandle app = bench::open_in_process_app(tmp.path(), testing::ModelKind::TinySilent);
  if (!app) {
    std::printf("set-up failed\n");
    return 1;
  }
  const auto recording = testing::tone(0.3);
  double rss_100 = 0, rss_1000 = 0;
  long failed = 0;
  std::vector<double> ms;
  ms.reserve(static_cast<std::size_t>(dictations));
  const auto started = Clock::now();
  for (long i = 1; i <= dictations; ++i) {
    const auto t0 = Clock::now();
    testing::store_fed_recording(app, recording);
    auto done = testing::call(app, "stop_capture");
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    if (!done.ok || done.text != "\"\"") {
      if (++failed <= 5) std::printf("dictation %ld: %s\n", i, done.text.c_str());
    }
    if (i == 100) rss_100 = bench::resident_mb();
    if (i == 1000) rss_1000 = bench::resident_mb();
    if (i == 100 || i % 1000 == 0) {
      std::printf("after %5ld dictations: resident %.1f MB\n", i, bench::resident_mb());
      std::fflush(stdout);
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  std::sort(ms.begin(), ms.end());
  const long rows = rows_in(tmp.path() / kDbFileName);
  std::printf("%ld dictations in %.0f s: median %.1f ms, 99th percentile %.1f ms, failed %ld\n",
              dictations, seconds, ms[ms.size() / 2], ms[ms.size() * 99 / 100], failed);
  std::printf("rows stored: %ld of %ld\n", rows, dictations);
  bool flat = true;
  if (rss_1000 > 0) {
    flat = rss_1000 <= rss_100 * 1.10;
    std::printf(
        "resident after 1,000 / after 100: %.1f / %.1f MB = %+.1f %% (target within 10 %%)\n",
        rss_1000, rss_100, (rss_1000 / rss_100 - 1) * 100);
  }
  clear_model_cache();
  return rows == dictations && failed == 0 && flat ? 0 : 1;
}
