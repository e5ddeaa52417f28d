/*
 * Keeps the settings as one JSON document in one row of a key/value table. The two commands take
 * the pool from Db, go through load_settings or save_settings, and answer with the record turned
 * into JSON again.
 */
#include "settings/settings_store.h"

#include <map>

namespace talvora {

Result<Settings> load_settings(const PoolHandle& pool) {
  std::map<std::string, std::string> rows;
  auto read = pool->query("SELECT key, value FROM settings", {}, [&](const RowReader& row) {
    auto key = row.text(0);
    if (!key) return Result<void>(std::move(key).take_error());
    auto value = row.text(1);
    if (!value) return Result<void>(std::move(value).take_error());
    rows[std::move(key).value()] = std::move(value).value();
    return Result<void>();
  });
  if (!read) return std::move(read).take_error();
  auto it = rows.find(kSettingsKey);
  if (it == rows.end()) return default_settings();
  auto stored = settings_from_text(it->second);
  // Text that the reader refuses counts like a missing row and yields the defaults. Errors from
  // the query or from reading a column are passed on instead.
  return stored ? std::move(stored).value() : default_settings();
}

Result<Settings> save_settings(const Db& db, const Settings& settings) {
  auto pool = db.pool();
  if (!pool) return std::move(pool).take_error();
  // The key written here as a literal must stay equal to kSettingsKey, or load_settings would not
  // find the row. A second save takes the conflict branch and overwrites the value.
  auto written = (*pool)->execute(
      "INSERT INTO settings (key, value) VALUES ('settings', ?1)\n"
      "         ON CONFLICT(key) DO UPDATE SET value = excluded.value",
      {settings_to_text(settings)});
  if (!written) return std::move(written).take_error();
  return settings;
}

Result<nlohmann::ordered_json> get_settings(const Db& db) {
  auto pool = db.pool();
  if (!pool) return std::move(pool).take_error();
  auto settings = load_settings(*pool);
  if (!settings) return std::move(settings).take_error();
  return settings_to_json(*settings);
}

Result<nlohmann::ordered_json> update_settings(const Db& db, const Settings& settings) {
  auto saved = save_settings(db, settings);
  if (!saved) return std::move(saved).take_error();
  return settings_to_json(*saved);
}

}  // namespace talvora
