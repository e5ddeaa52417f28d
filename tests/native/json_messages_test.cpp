/*
 * Checks by exact text how JSON values are described and how UTC times are written, and checks new
 * version 4 UUIDs by their shape, since their digits differ on each call.
 */
#include "core/json_messages.h"

#include <gtest/gtest.h>

#include "core/time_stamp.h"
#include "core/uuid.h"

namespace talvora {
namespace {

using nlohmann::json;

// Parsed literals reach number kinds that a C++ literal would not show as clearly:
// 18446744073709551615 is 2^64-1, past the signed range, and 5.0 must stay a floating point value
// with its ".0".
TEST(JsonMessages, DescribesEachKindOfValue) {
  struct Case {
    json value;
    std::string expected;
  } cases[] = {
      {nullptr, "null"},
      {true, "boolean `true`"},
      {-3, "integer `-3`"},
      {json::parse("18446744073709551615"), "integer `18446744073709551615`"},
      {2.5, "floating point `2.5`"},
      {json::parse("5.0"), "floating point `5.0`"},
      {json::parse("1e21"), "floating point `1000000000000000000000.0`"},
      {json::parse("1e-7"), "floating point `0.0000001`"},
      {"tab\there \"q\" \\ \x01", "string \"tab\\there \\\"q\\\" \\\\ \\u{1}\""},
      {json::array(), "sequence"},
      {json::object(), "map"},
  };
  for (const auto& c : cases) EXPECT_EQ(json_messages::describe(c.value), c.expected);
}

TEST(TimeStamp, FractionOnlyWhenNotZeroIn3_6Or9Digits) {
  using namespace std::chrono;
  const sys_days day = 2026y / 12 / 16;
  struct Case {
    nanoseconds offset;
    std::string expected;
  } cases[] = {
      {hours(4) + minutes(5) + seconds(6), "2026-12-16T04:05:06+00:00"},
      {milliseconds(120), "2026-12-16T00:00:00.120+00:00"},
      {microseconds(1), "2026-12-16T00:00:00.000001+00:00"},
      {nanoseconds(123456789), "2026-12-16T00:00:00.123456789+00:00"},
  };
  for (const auto& c : cases) {
    // The tick of system_clock depends on the platform, so the cast is explicit; a tick coarser
    // than a nanosecond would cut the nine-digit case.
    EXPECT_EQ(rfc3339_utc(system_clock::time_point(
                  duration_cast<system_clock::duration>(day.time_since_epoch() + c.offset))),
              c.expected);
  }
}

TEST(Uuid, Version4InCanonicalForm) {
  const std::string a = new_uuid_v4();
  ASSERT_EQ(a.size(), 36u);
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      EXPECT_EQ(a[i], '-');
    } else {
      // The cast matters because isxdigit is undefined for a negative char.
      EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(a[i])) && !std::isupper(a[i])) << a;
    }
  }
  EXPECT_EQ(a[14], '4');
  // The variant's top bits are 10, which leaves 8, 9, a or b as the first digit of the fourth
  // group.
  EXPECT_NE(std::string("89ab").find(a[19]), std::string::npos);
  EXPECT_NE(a, new_uuid_v4());
}

}  // namespace
}  // namespace talvora
