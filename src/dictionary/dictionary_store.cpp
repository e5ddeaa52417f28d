/*
 * Stores dictionary entries in the `dictionary` table and converts them between rows, DictEntry
 * and JSON. Reads go through query_all with entry_from_row, so one unreadable row fails the whole
 * read. Writes bind an entry's fields to numbered parameters, and the upsert returns the entry as
 * it was stored. The column order in the SELECTs, the field table and the slot table are matched
 * by position, so they have to change together.
 */
#include "dictionary/dictionary_store.h"

#include <array>

#include "core/record_reader.h"
#include "core/time_stamp.h"
#include "core/uuid.h"
#include "db/query.h"

namespace talvora {
namespace {

constexpr char kListEntries[] =
    "SELECT id, spoken, replacement, case_sensitive, enabled, updated_at\n"
    "         FROM dictionary ORDER BY spoken ASC";
// Rules apply in the order in which they were first stored: rowid order, since the upsert below
// updates a row in place and keeps its rowid. An unordered scan happens to give that order too,
// but SQLite promises no order without ORDER BY.
constexpr char kLoadEnabledEntries[] =
    "SELECT id, spoken, replacement, case_sensitive, enabled, updated_at\n"
    "         FROM dictionary WHERE enabled = 1 ORDER BY rowid";
// The id alone decides between insert and update. An update overwrites all the other columns with
// the new values (`excluded` is the row that could not be inserted), so callers must pass a whole
// entry.
constexpr char kUpsertEntry[] =
    "INSERT INTO dictionary (id, spoken, replacement, case_sensitive, enabled, updated_at)\n"
    "         VALUES (?1, ?2, ?3, ?4, ?5, ?6)\n"
    "         ON CONFLICT(id) DO UPDATE SET\n"
    "            spoken = excluded.spoken,\n"
    "            replacement = excluded.replacement,\n"
    "            case_sensitive = excluded.case_sensitive,\n"
    "            enabled = excluded.enabled,\n"
    "            updated_at = excluded.updated_at";
constexpr char kDeleteEntry[] = "DELETE FROM dictionary WHERE id = ?1";

constexpr std::array<FieldSpec, 6> kDictEntryFields{{
    {"id", FieldKind::Text},
    {"spoken", FieldKind::Text},
    {"replacement", FieldKind::Text},
    {"caseSensitive", FieldKind::Flag},
    {"enabled", FieldKind::Flag},
    {"updatedAt", FieldKind::Text},
}};
constexpr RecordShape kDictEntryShape{"struct DictEntry", kDictEntryFields};

// Slot i receives field i of kDictEntryFields. Swapping 3 and 4 in one table alone would still
// compile, as both are flags, and would exchange case_sensitive with enabled.
constexpr std::array<FieldSlot<DictEntry>, 6> kDictEntrySlots{
    &DictEntry::id,          &DictEntry::spoken,
    &DictEntry::replacement, &DictEntry::case_sensitive,
    &DictEntry::enabled,     &DictEntry::updated_at,
};

// The numbers are positions in the SELECT lists, from 0. A NULL in any of these columns is an
// error, since text and flag accept only their own storage class.
Result<DictEntry> entry_from_row(const RowReader& row) {
  DictEntry e;
  auto read = RowFields(row)
                  .text(0, e.id)
                  .text(1, e.spoken)
                  .text(2, e.replacement)
                  .flag(3, e.case_sensitive)
                  .flag(4, e.enabled)
                  .text(5, e.updated_at)
                  .outcome();
  if (!read) return std::move(read).take_error();
  return e;
}

// SqlValue has no bool. Storing 1 for true is also what lets `enabled = 1` find the row.
SqlValue flag_value(bool flag) {
  return static_cast<std::int64_t>(flag ? 1 : 0);
}

}  // namespace

// ordered_json keeps the keys in the order they are added here; they are spelled as in
// kDictEntryFields, so the output can be read back by dict_entry_from_value.
nlohmann::ordered_json dict_entry_to_json(const DictEntry& entry) {
  nlohmann::ordered_json out;
  out["id"] = entry.id;
  out["spoken"] = entry.spoken;
  out["replacement"] = entry.replacement;
  out["caseSensitive"] = entry.case_sensitive;
  out["enabled"] = entry.enabled;
  out["updatedAt"] = entry.updated_at;
  return out;
}

Result<DictEntry> dict_entry_from_value(const nlohmann::json& value) {
  DictEntry entry;
  auto read = read_record(value, kDictEntryShape, [&](std::size_t index, FieldValue field) {
    store_field(entry, kDictEntrySlots, index, std::move(field));
  });
  if (!read) return std::move(read).take_error();
  return entry;
}

Result<std::vector<DictEntry>> load_enabled_entries(const PoolHandle& pool) {
  return query_all<DictEntry>(*pool, kLoadEnabledEntries, {}, entry_from_row);
}

Result<nlohmann::ordered_json> list_entries(const Db& db) {
  auto pool = db.pool();
  if (!pool) return std::move(pool).take_error();
  auto rows = query_all<DictEntry>(**pool, kListEntries, {}, entry_from_row);
  if (!rows) return std::move(rows).take_error();
  // Made as an array up front, so an empty table gives [] and not null.
  auto out = nlohmann::ordered_json::array();
  for (const auto& entry : *rows) out.push_back(dict_entry_to_json(entry));
  return out;
}

Result<nlohmann::ordered_json> upsert_entry(const Db& db, DictEntry entry) {
  auto pool = db.pool();
  if (!pool) return std::move(pool).take_error();
  // `entry` is a copy, so the new id and time set here reach both the row and the returned JSON. A
  // caller's updated_at is always replaced.
  if (entry.id.empty()) entry.id = new_uuid_v4();
  entry.updated_at = rfc3339_now();
  auto stored = (*pool)->execute(
      kUpsertEntry, {entry.id, entry.spoken, entry.replacement, flag_value(entry.case_sensitive),
                     flag_value(entry.enabled), entry.updated_at});
  if (!stored) return std::move(stored).take_error();
  return dict_entry_to_json(entry);
}

// An id that is not stored also succeeds: SQLite deletes zero rows without an error, and the count
// is not passed on.
Result<void> delete_entry(const Db& db, const std::string& id) {
  return execute_once(db, kDeleteEntry, {id});
}

}  // namespace talvora
