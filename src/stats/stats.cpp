/*
 * Computes usage figures from the history table in two queries, one for the overall totals and one
 * for recent days, and turns them into JSON. The row readers fill plain structs, compute_summary
 * joins them and derives the seconds and the rate, and summary() fetches the pool and serialises
 * the result. A failure at any step is passed up as the Result's error, so no partial summary
 * comes out.
 */
#include "stats/stats.h"

#include <cmath>

#include "core/json_optional.h"
#include "db/query.h"

namespace talvora {
namespace {

// An aggregate without GROUP BY yields one row even on an empty table. SUM is NULL there, hence
// COALESCE; MAX stays NULL and becomes an empty last.
constexpr char kTotals[] =
    "SELECT COUNT(*), COALESCE(SUM(word_count), 0), COALESCE(SUM(duration_ms), 0), "
    "MAX(created_at)\n"
    "         FROM history";
// Days without a row are absent from the result rather than listed with zero.
constexpr char kPerDay[] =
    "SELECT substr(created_at, 1, 10) AS day, COUNT(*), COALESCE(SUM(word_count), 0)\n"
    "         FROM history\n"
    "         WHERE created_at >= datetime('now', '-7 days')\n"
    "         GROUP BY day ORDER BY day ASC";

struct Totals {
  std::int64_t count = 0;
  std::int64_t words = 0;
  std::int64_t duration_ms = 0;
  std::optional<std::string> last;
};

// The column indexes follow the SELECT order of kTotals; change both together.
Result<Totals> totals_from_row(const RowReader& row) {
  Totals t;
  auto read = RowFields(row)
                  .integer(0, t.count)
                  .integer(1, t.words)
                  .integer(2, t.duration_ms)
                  .text_or_null(3, t.last)
                  .outcome();
  if (!read) return std::move(read).take_error();
  return t;
}

Result<DayStat> day_stat_from_row(const RowReader& row) {
  DayStat d;
  auto read = RowFields(row).text(0, d.day).integer(1, d.count).integer(2, d.words).outcome();
  if (!read) return std::move(read).take_error();
  return d;
}

Result<StatsSummary> compute_summary(SqlitePool& pool) {
  auto totals = query_all<Totals>(pool, kTotals, {}, totals_from_row);
  if (!totals) return std::move(totals).take_error();
  // front() on an empty vector would be undefined behaviour.
  if (totals->empty()) return make_error("the totals statement yielded no row");
  const Totals& t = totals->front();

  auto days = query_all<DayStat>(pool, kPerDay, {}, day_stat_from_row);
  if (!days) return std::move(days).take_error();

  StatsSummary s;
  s.total_transcriptions = t.count;
  s.total_words = t.words;
  // Integer division drops the remainder: 90500 ms gives 90 s.
  s.total_speaking_seconds = t.duration_ms / 1000;
  s.words_per_minute = words_per_minute(t.words, t.duration_ms);
  s.last_seven_days = std::move(days).value();
  s.last_transcribed_at = t.last;
  return s;
}

}  // namespace

double words_per_minute(std::int64_t words, std::int64_t duration_ms) {
  // Below 1000 ms the whole seconds would be 0 and the division below would have a zero divisor.
  if (duration_ms < 1000) return 0.0;
  const std::int64_t seconds = duration_ms / 1000;
  const double rate = static_cast<double>(words) / (static_cast<double>(seconds) / 60.0);
  // 100 words in 45900 ms: 45 s is 0.75 min, the rate 133.33, scaled 1333.3, rounded 1333,
  // returned 133.3.
  return std::round(rate * 10.0) / 10.0;
}

// ordered_json keeps insertion order, so the keys come out as assigned here.
nlohmann::ordered_json stats_summary_to_json(const StatsSummary& s) {
  auto days = nlohmann::ordered_json::array();
  for (const auto& d : s.last_seven_days) {
    nlohmann::ordered_json day;
    day["day"] = d.day;
    day["count"] = d.count;
    day["words"] = d.words;
    days.push_back(std::move(day));
  }
  nlohmann::ordered_json out;
  out["totalTranscriptions"] = s.total_transcriptions;
  out["totalWords"] = s.total_words;
  out["totalSpeakingSeconds"] = s.total_speaking_seconds;
  out["wordsPerMinute"] = s.words_per_minute;
  out["lastSevenDays"] = std::move(days);
  out["lastTranscribedAt"] = json_or_null(s.last_transcribed_at);
  return out;
}

Result<nlohmann::ordered_json> summary(const Db& db) {
  auto pool = db.pool();
  if (!pool) return std::move(pool).take_error();
  auto computed = compute_summary(**pool);
  if (!computed) return std::move(computed).take_error();
  return stats_summary_to_json(*computed);
}

}  // namespace talvora
