#pragma once
// The user's replacement rules.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/result.h"
#include "db/db.h"
#include "db/sqlite_pool.h"

namespace talvora {

struct DictEntry {
  std::string id;
  std::string spoken;
  std::string replacement;
  bool case_sensitive = false;
  bool enabled = true;
  std::string updated_at;
};

nlohmann::ordered_json dict_entry_to_json(const DictEntry& entry);

// The page argument `entry`: an object (members examined in key order) or an array of six.
Result<DictEntry> dict_entry_from_value(const nlohmann::json& value);

// The enabled rules in the order in which they were first stored.
Result<std::vector<DictEntry>> load_enabled_entries(const PoolHandle& pool);
inline Result<std::vector<DictEntry>> read_enabled_rules(const PoolHandle& pool) {
  return load_enabled_entries(pool);
}

// Every rule, by spoken form.
Result<nlohmann::ordered_json> list_entries(const Db& db);
// Stores the rule under its identifier (a new one when empty) with the time of the call.
Result<nlohmann::ordered_json> upsert_entry(const Db& db, DictEntry entry);
Result<void> delete_entry(const Db& db, const std::string& id);

}  // namespace talvora
