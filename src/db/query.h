#pragma once
// Small steps shared by the data commands: reading a row's columns into a record (the first
// column that cannot be read wins), collecting every row of a statement (a failing row leaves no
// partial list behind) and running one statement on the pool of `Db`.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "db/db.h"
#include "db/sqlite_pool.h"

namespace talvora {

class RowFields {
 public:
  explicit RowFields(const RowReader& row) : row_(row) {}

  RowFields& text(int column, std::string& out);
  RowFields& text_or_null(int column, std::optional<std::string>& out);
  RowFields& integer(int column, std::int64_t& out);
  RowFields& flag(int column, bool& out);

  // Nothing when every column read, else the first column's error.
  Result<void> outcome() const;

 private:
  template <class T>
  RowFields& take(Result<T> read, T& out);

  const RowReader& row_;
  std::optional<Error> failure_;
};

template <class T>
using RowMapper = Result<T> (*)(const RowReader&);

// Every row of one statement mapped in order; any failure yields the error and no rows.
template <class T>
Result<std::vector<T>> query_all(SqlitePool& pool, const std::string& sql,
                                 const std::vector<SqlValue>& params, RowMapper<T> map_row) {
  std::vector<T> rows;
  auto ran = pool.query(sql, params, [&](const RowReader& row) -> Result<void> {
    auto mapped = map_row(row);
    if (!mapped) return std::move(mapped).take_error();
    rows.push_back(std::move(mapped).value());
    return {};
  });
  if (!ran) return std::move(ran).take_error();
  return rows;
}

// Takes the pool from `db` and runs one statement whose changed-row count nobody reads.
Result<void> execute_once(const Db& db, const std::string& sql,
                          const std::vector<SqlValue>& params = {});

}  // namespace talvora
