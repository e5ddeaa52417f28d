#pragma once
// The settings row in the database and the two settings commands.
#include <nlohmann/json.hpp>

#include "core/result.h"
#include "db/db.h"
#include "settings/settings.h"

namespace talvora {

inline constexpr char kSettingsKey[] = "settings";

// The stored settings, or the defaults when the row is missing or unreadable. Never writes.
Result<Settings> load_settings(const PoolHandle& pool);
// Replaces the whole stored document; gives back the record it was given.
Result<Settings> save_settings(const Db& db, const Settings& settings);

Result<nlohmann::ordered_json> get_settings(const Db& db);
Result<nlohmann::ordered_json> update_settings(const Db& db, const Settings& settings);

}  // namespace talvora
