#pragma once
// The history of completed dictations.
#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/result.h"
#include "db/db.h"
#include "db/sqlite_pool.h"

namespace talvora {

inline constexpr std::int64_t HISTORY_DEFAULT_LIMIT = 200;
inline constexpr std::int64_t HISTORY_MAX_LIMIT = 1000;
inline constexpr char kEntryNotFound[] = "entry not found";

struct HistoryEntry {
  std::string id;
  std::string text;
  std::string engine;
  std::optional<std::string> model;
  std::optional<std::string> language;
  std::int64_t duration_ms = 0;
  std::int64_t word_count = 0;
  std::string created_at;
  bool injected = false;
};

nlohmann::ordered_json history_entry_to_json(const HistoryEntry& entry);

// A dictation's row waits this long for a lock that another program holds on the file.
inline constexpr std::chrono::milliseconds kHistoryRowLockWait{60'000};

// Writes one row.
Result<void> insert_history(const PoolHandle& pool, const HistoryEntry& entry);

// The number of rows a listing asks for: the default when absent, else kept within 1..1000.
std::int64_t history_limit(std::optional<std::int64_t> requested);

// Newest first.
Result<nlohmann::ordered_json> list_history(const Db& db, std::optional<std::int64_t> limit);
Result<nlohmann::ordered_json> copy_history_entry(const Db& db, const std::string& id);
Result<void> delete_history_entry(const Db& db, const std::string& id);
Result<void> clear_history(const Db& db);

}  // namespace talvora
