#pragma once
// The dashboard's figures, recomputed from the history table on every call.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "db/db.h"

namespace talvora {

struct DayStat {
  std::string day;
  std::int64_t count = 0;
  std::int64_t words = 0;
};

struct StatsSummary {
  std::int64_t total_transcriptions = 0;
  std::int64_t total_words = 0;
  std::int64_t total_speaking_seconds = 0;
  double words_per_minute = 0.0;
  std::vector<DayStat> last_seven_days;
  std::optional<std::string> last_transcribed_at;
};

nlohmann::ordered_json stats_summary_to_json(const StatsSummary& summary);

// Words per minute over whole speaking seconds, to one decimal, halves away from zero.
double words_per_minute(std::int64_t words, std::int64_t duration_ms);

Result<nlohmann::ordered_json> summary(const Db& db);

}  // namespace talvora
