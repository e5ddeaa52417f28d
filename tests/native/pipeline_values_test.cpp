/*
 * Checks three small calculations on a transcription's values: counting words, deciding whether
 * samples are silent, and measuring elapsed time.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "transcribe/pipeline.h"
#include "transcribe/word_count.h"

namespace talvora {
namespace {

TEST(WordCount, CountsRunsBetweenUnicodeWhiteSpace) {
  struct Case {
    const char* text;
    std::int64_t words;
  };
  for (const auto& c : {Case{"", 0}, Case{"   \t\n ", 0}, Case{"one", 1}, Case{"  two  words ", 2},
                        Case{"a\u00A0b\u3000c\u2028d", 4},  // no-break, ideographic, line separator
                        Case{"zero\u200Bwidth", 1},         // U+200B is not white space
                        Case{"caf\xC3\xA9 \xF0\x9F\x98\x80", 2}}) {
    EXPECT_EQ(count_words(c.text), c.words) << c.text;
  }
}

// The limit is inclusive and applies to magnitude: 0.0009 is silent, while 0.001 and -0.001 are
// not. NaN compares false with everything, so a plain "reaches the limit" check would wrongly call
// it silent.
TEST(Silence, NothingReachingTheThresholdIsSilent) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(is_silent({}));
  EXPECT_TRUE(is_silent({0.0f, 0.0009f, -0.0009f}));
  EXPECT_FALSE(is_silent({0.0f, 0.001f, 0.0f}));
  EXPECT_FALSE(is_silent({0.0f, -0.001f}));
  EXPECT_FALSE(is_silent({0.0f, nan}));
}

// Part milliseconds are cut, not rounded: 1,234,999 µs gives 1234. A start later than now gives 0,
// never a negative duration.
TEST(Duration, WholeMillisecondsAndZeroWithoutAStart) {
  const auto now = std::chrono::steady_clock::now();
  EXPECT_EQ(elapsed_ms(now - std::chrono::microseconds(1'234'999), now), 1234);
  EXPECT_EQ(elapsed_ms(std::nullopt, now), 0);
  EXPECT_EQ(elapsed_ms(now + std::chrono::seconds(1), now), 0);
}

}  // namespace
}  // namespace talvora
