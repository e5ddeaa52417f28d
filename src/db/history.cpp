/*
 * Stores finished dictations in the history table and serves them to the pages as JSON. Rows
 * become HistoryEntry values through history_entry_from_row and then JSON through
 * history_entry_to_json. The functions that take a Db fetch the pool on each call and pass on its
 * error while the database is not open; insert_history is given the pool by its caller.
 */
#include "db/history.h"

#include <algorithm>

#include "core/json_optional.h"
#include "db/query.h"

namespace talvora {
namespace {

constexpr char kInsertHistory[] =
    "INSERT INTO history (id, text, engine, model, language, duration_ms, word_count, created_at, "
    "injected)\n"
    "         VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";
// The column order here must match the indexes in history_entry_from_row. created_at is a text
// column, so the sorting compares strings, not times.
constexpr char kListHistory[] =
    "SELECT id, text, engine, model, language, duration_ms, word_count, created_at, injected\n"
    "         FROM history ORDER BY created_at DESC LIMIT ?1";
constexpr char kCopyHistoryEntry[] = "SELECT text FROM history WHERE id = ?1";
constexpr char kDeleteHistoryEntry[] = "DELETE FROM history WHERE id = ?1";
constexpr char kClearHistory[] = "DELETE FROM history";

// Keeps an absent model or language distinct from an empty string in the table.
SqlValue text_or_null(const std::optional<std::string>& value) {
  if (value) return *value;
  return nullptr;
}

Result<HistoryEntry> history_entry_from_row(const RowReader& row) {
  HistoryEntry e;
  // The chain needs just one check at its end: after the first failed column, the later ones leave
  // their members alone.
  auto read = RowFields(row)
                  .text(0, e.id)
                  .text(1, e.text)
                  .text(2, e.engine)
                  .text_or_null(3, e.model)
                  .text_or_null(4, e.language)
                  .integer(5, e.duration_ms)
                  .integer(6, e.word_count)
                  .text(7, e.created_at)
                  .flag(8, e.injected)
                  .outcome();
  if (!read) return std::move(read).take_error();
  return e;
}

}  // namespace

nlohmann::ordered_json history_entry_to_json(const HistoryEntry& entry) {
  // ordered_json keeps the order of insertion, so the members come out in the order written here.
  nlohmann::ordered_json out;
  out["id"] = entry.id;
  out["text"] = entry.text;
  out["engine"] = entry.engine;
  out["model"] = json_or_null(entry.model);
  out["language"] = json_or_null(entry.language);
  out["durationMs"] = entry.duration_ms;
  out["wordCount"] = entry.word_count;
  out["createdAt"] = entry.created_at;
  out["injected"] = entry.injected;
  return out;
}

Result<void> insert_history(const PoolHandle& pool, const HistoryEntry& entry) {
  // The values stand in the order of ?1 to ?9; a change to the column list must be made in both
  // places. The flag goes in as 1 or 0 for its INTEGER column.
  auto inserted =
      pool->execute(kInsertHistory,
                    {entry.id, entry.text, entry.engine, text_or_null(entry.model),
                     text_or_null(entry.language), entry.duration_ms, entry.word_count,
                     entry.created_at, static_cast<std::int64_t>(entry.injected ? 1 : 0)},
                    kHistoryRowLockWait);
  if (!inserted) return std::move(inserted).take_error();
  return {};
}

std::int64_t history_limit(std::optional<std::int64_t> requested) {
  if (!requested) return HISTORY_DEFAULT_LIMIT;
  // 0 and -5 become 1, and 5000 becomes 1000. The lower bound matters because SQLite takes a
  // negative LIMIT as no limit at all.
  return std::clamp<std::int64_t>(*requested, 1, HISTORY_MAX_LIMIT);
}

Result<nlohmann::ordered_json> list_history(const Db& db, std::optional<std::int64_t> limit) {
  auto pool = db.pool();
  if (!pool) return std::move(pool).take_error();
  auto rows =
      query_all<HistoryEntry>(**pool, kListHistory, {history_limit(limit)}, history_entry_from_row);
  if (!rows) return std::move(rows).take_error();
  // Started as an array so that an empty history gives [] and not null.
  auto out = nlohmann::ordered_json::array();
  for (const auto& entry : *rows) out.push_back(history_entry_to_json(entry));
  return out;
}

Result<nlohmann::ordered_json> copy_history_entry(const Db& db, const std::string& id) {
  auto pool = db.pool();
  if (!pool) return std::move(pool).take_error();
  // Stays empty when no row matches, which tells an unknown id from an entry whose text is the
  // empty string.
  std::optional<std::string> text;
  auto ran = (*pool)->query(kCopyHistoryEntry, {id}, [&](const RowReader& row) -> Result<void> {
    if (text) return {};  // one row at most: the identifier is the key
    auto read = row.text(0);
    if (!read) return std::move(read).take_error();
    text = std::move(read).value();
    return {};
  });
  if (!ran) return std::move(ran).take_error();
  if (!text) return make_error(kEntryNotFound);
  return nlohmann::ordered_json(*text);
}

Result<void> delete_history_entry(const Db& db, const std::string& id) {
  // An id that matches no row is no error here, unlike in copy_history_entry.
  return execute_once(db, kDeleteHistoryEntry, {id});
}

Result<void> clear_history(const Db& db) {
  return execute_once(db, kClearHistory);
}

}  // namespace talvora
