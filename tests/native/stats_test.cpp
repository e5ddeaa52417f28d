/*
 * Plants rows in the history table with plain SQL and checks what the "summary" command answers
 * for them: totals, speaking rate, a recent-days list and the latest timestamp. The tests compare
 * raw text where number format and key order matter, and parsed JSON where only values do. Within
 * a test the rows stay until "clear_history" is called, so a test that runs several scenarios
 * clears between them.
 */
#include "stats/stats.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>

#include "support/sqlite_file.h"

namespace talvora {
namespace {

using testing::call;

// The UTC date `offset` days from today, as YYYY-MM-DD.
std::string utc_date(int offset) {
  using namespace std::chrono;
  const year_month_day date{floor<days>(system_clock::now()) + days(offset)};
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
}

class Summary : public testing::OpenDatabase {
 protected:
  void row(const std::string& id, const std::string& created_at, long long words,
           long long duration_ms) {
    sql(
        fmt::format("INSERT INTO history (id, text, engine, created_at, word_count, duration_ms) "
                    "VALUES ('{}', '', 'local', '{}', {}, {})",
                    id, created_at, words, duration_ms));
  }
};

TEST_F(Summary, EmptyTable) {
  auto empty = call(app, "summary");
  ASSERT_TRUE(empty.ok) << empty.text;
  EXPECT_EQ(empty.text, R"({"totalTranscriptions":0,"totalWords":0,"totalSpeakingSeconds":0,)"
                        R"("wordsPerMinute":0.0,"lastSevenDays":[],"lastTranscribedAt":null})");
}

TEST_F(Summary, RateUsesWholeSecondsAndRoundsHalvesAwayFromZero) {
  struct Case {
    long long words, duration_ms, seconds;
    const char* rate;
  };
  // Duration is cut to whole seconds before the division: 59'999 ms counts as 59 s, and 100 * 60 /
  // 59 gives 101.7, where the uncut time would give 100.0. One word in 48 s is exactly 1.25, which
  // must become 1.3. With 999 ms the seconds are 0 and the rate is 0.0.
  const Case cases[] = {
      {10, 999, 0, "0.0"},    {7, 1000, 1, "420.0"},    {100, 59'999, 59, "101.7"},
      {1, 48'000, 48, "1.3"}, {0, 120'000, 120, "0.0"}, {3, 60'000, 60, "3.0"},
  };
  for (const auto& c : cases) {
    call(app, "clear_history");
    // Split over two rows so that the sums, not single rows, are what counts.
    row("a", "2024-01-01T00:00:00+00:00", c.words / 2, c.duration_ms / 2);
    // The second row takes the remainder, so odd values still add up: 7 words become 3 and 4. The
    // 1000 ms case becomes 500 and 500, which would total 0 s if each row were cut separately.
    row("b", "2024-01-01T00:00:01+00:00", c.words - c.words / 2, c.duration_ms - c.duration_ms / 2);
    const auto text = call(app, "summary").text;
    EXPECT_NE(text.find(fmt::format(R"("totalTranscriptions":2,"totalWords":{},)"
                                    R"("totalSpeakingSeconds":{},"wordsPerMinute":{},)",
                                    c.words, c.seconds, c.rate)),
              std::string::npos)
        << text;
  }
}

TEST_F(Summary, SevenDayWindowTakesTheWholeBoundaryDateAndLaterDates) {
  // The word counts are 1000 and then powers of two, so a wrong sum shows which row was
  // miscounted.
  row("before boundary", utc_date(-8) + "T23:59:59.999+00:00", 1000, 0);
  row("boundary early", utc_date(-7) + "T00:00:01+00:00", 1, 0);
  row("boundary late", utc_date(-7) + "T23:59:59+00:00", 2, 0);
  row("today", utc_date(0) + "T00:00:00+00:00", 4, 0);
  row("future", utc_date(2) + "T12:00:00+00:00", 8, 0);
  row("future fraction", utc_date(2) + "T12:00:00.5+00:00", 16, 0);

  auto result = call(app, "summary").json();
  // Days without rows have no entry.
  const nlohmann::json expected_days = {
      {{"day", utc_date(-7)}, {"count", 2}, {"words", 3}},
      {{"day", utc_date(0)}, {"count", 1}, {"words", 4}},
      {{"day", utc_date(2)}, {"count", 2}, {"words", 24}},
  };
  EXPECT_EQ(result["lastSevenDays"], expected_days);
  // The totals also cover the row outside the window: 1000 + 31 = 1031.
  EXPECT_EQ(result["totalTranscriptions"], 6);
  EXPECT_EQ(result["totalWords"], 1031);
  EXPECT_EQ(result["lastTranscribedAt"], utc_date(2) + "T12:00:00.5+00:00");
}

TEST_F(Summary, UnreadableSumsFailWithoutPartialSummary) {
  row("a", "2024-01-01T00:00:00+00:00", 1, 1000);
  // SQLite keeps a fractional number as REAL even in an INTEGER column, which makes the sum REAL
  // too.
  sql("UPDATE history SET duration_ms = 1500.5");
  auto real_sum = call(app, "summary");
  EXPECT_FALSE(real_sum.ok);
  EXPECT_EQ(
      real_sum.text,
      "error occurred while decoding column 2: mismatched types; expected INTEGER, found REAL");

  call(app, "clear_history");
  row("a", "2024-01-01T00:00:00+00:00", INT64_MAX, 0);
  row("b", "2024-01-01T00:00:01+00:00", 1, 0);
  auto overflow = call(app, "summary");
  EXPECT_FALSE(overflow.ok);
  EXPECT_EQ(overflow.text, "integer overflow");
}

}  // namespace
}  // namespace talvora
