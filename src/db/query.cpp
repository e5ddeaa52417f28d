/*
 * Helpers for running statements: RowFields reads the columns of a row in a chain and remembers
 * the first failure, and execute_once runs one statement on the pool of a Db.
 */
#include "db/query.h"

namespace talvora {

template <class T>
RowFields& RowFields::take(Result<T> read, T& out) {
  // The column has already been read as the argument of this call; after a failure its result is
  // dropped, so the first error is the one reported.
  if (failure_) return *this;
  if (read) {
    out = std::move(read).value();
  } else {
    failure_ = std::move(read).take_error();
  }
  return *this;
}

RowFields& RowFields::text(int column, std::string& out) {
  return take(row_.text(column), out);
}

RowFields& RowFields::text_or_null(int column, std::optional<std::string>& out) {
  return take(row_.text_or_null(column), out);
}

RowFields& RowFields::integer(int column, std::int64_t& out) {
  return take(row_.integer(column), out);
}

RowFields& RowFields::flag(int column, bool& out) {
  return take(row_.flag(column), out);
}

Result<void> RowFields::outcome() const {
  if (failure_) return *failure_;
  return {};
}

Result<void> execute_once(const Db& db, const std::string& sql,
                          const std::vector<SqlValue>& params) {
  auto pool = db.pool();
  if (!pool) return std::move(pool).take_error();
  // Only failure is passed on, so a statement that changes no row succeeds.
  auto done = (*pool)->execute(sql, params);
  if (!done) return std::move(done).take_error();
  return {};
}

}  // namespace talvora
