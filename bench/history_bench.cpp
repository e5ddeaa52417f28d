// Timings of the history listing and the summary on a database of 100,000 rows.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "db/db.h"
#include "db/history.h"
#include "stats/stats.h"

namespace {

using namespace talvora;

// Also sets the time span: row i is dated i × 43 seconds back, so the last one lies 4,300,000
// seconds, about 49.8 days, before now.
constexpr int kRows = 100'000;

// A database file in a temporary folder of its own, filled once for every benchmark.
class FilledDatabase {
 public:
  FilledDatabase() {
    // The clock's tick count in the name keeps runs from sharing a folder, so the schema and the
    // inserts meet an empty database.
    dir_ = std::filesystem::temp_directory_path() /
           fmt::format("talvora-bench-{}",
                       std::chrono::steady_clock::now().time_since_epoch().count());
    std::filesystem::create_directories(dir_);
    auto pool = SqlitePool::open(dir_ / kDbFileName);
    if (!pool) throw std::runtime_error(pool.error());
    for (const char* statement : kSchemaStatements) check((*pool)->execute(statement));
    // Rows spread over the last 50 days, one every 43 seconds, about 20 words each.
    check((*pool)->execute(fmt::format(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {})\n"
        "INSERT INTO history (id, text, engine, model, language, duration_ms, word_count, "
        "created_at, injected)\n"
        "SELECT printf('%08x-0000-4000-8000-%012x', i, i), 'the quick brown fox jumps over the "
        "lazy dog while the build runs and the tests pass again today', 'local', 'ggml-base.en', "
        "NULL, 4000 + i % 3000, 20 + i % 7,\n"
        "       strftime('%Y-%m-%dT%H:%M:%S+00:00', 'now', '-' || (i * 43) || ' seconds'), i % 2\n"
        "FROM n",
        kRows)));
    // Handed over last, once schema and rows are in.
    db_.set_pool(std::move(pool).value());
  }
  ~FilledDatabase() {
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  const Db& db() const { return db_; }

 private:
  // Turns a failed statement into an exception, so no benchmark gets timed on a half-filled
  // database.
  template <class R>
  static void check(const R& result) {
    if (!result) throw std::runtime_error(result.error());
  }
  std::filesystem::path dir_;
  Db db_;
};

// Built on the first call and shared afterwards. Each benchmark calls this ahead of its timing
// loop, so the 100,000 inserts stay out of the measured time, and the library's repeated calls
// with other iteration counts don't fill it again.
const FilledDatabase& database() {
  static const FilledDatabase filled;
  return filled;
}

void BM_ListHistory500(benchmark::State& state) {
  const Db& db = database().db();
  for (auto _ : state) {
    auto listed = list_history(db, 500);
    if (!listed) state.SkipWithError(listed.error().c_str());
    benchmark::DoNotOptimize(listed->dump());  // the reply text the page receives
  }
}
BENCHMARK(BM_ListHistory500)->Unit(benchmark::kMillisecond);

void BM_Summary(benchmark::State& state) {
  const Db& db = database().db();
  for (auto _ : state) {
    auto computed = summary(db);
    if (!computed) state.SkipWithError(computed.error().c_str());
    // Turning the summary into text is part of the measured time, as it is for the listing.
    benchmark::DoNotOptimize(computed->dump());
  }
}
BENCHMARK(BM_Summary)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
