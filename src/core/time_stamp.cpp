/*
 * Turns a time point into UTC text by splitting it into a calendar day and the time within that
 * day.
 */
#include "core/time_stamp.h"

#include <fmt/format.h>

namespace talvora {

std::string rfc3339_utc(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto ns_total = duration_cast<nanoseconds>(when.time_since_epoch());
  // floor rounds towards the past, so one second before the epoch gives 1969-12-31 and 23:59:59
  // rather than a negative time of day.
  const auto day_point = floor<days>(sys_time<nanoseconds>(ns_total));
  const year_month_day ymd{day_point};
  const hh_mm_ss hms{sys_time<nanoseconds>(ns_total) - day_point};
  const long long ns = hms.subseconds().count();

  std::string text =
      fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  hms.hours().count(), hms.minutes().count(), hms.seconds().count());
  if (ns != 0) {
    // The shortest form that loses nothing wins: 250'000 ns gives .000250.
    if (ns % 1'000'000 == 0) {
      text += fmt::format(".{:03}", ns / 1'000'000);
    } else if (ns % 1'000 == 0) {
      text += fmt::format(".{:06}", ns / 1'000);
    } else {
      text += fmt::format(".{:09}", ns);
    }
  }
  return text + "+00:00";
}

}  // namespace talvora
