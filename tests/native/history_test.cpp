/*
 * Calls the history commands by name through `call` and compares the reply, usually as exact text:
 * JSON on success, a plain message on failure. Rows arrive through `insert_history` or, for bulk
 * data and values of the wrong kind, through raw SQL. The `History` tests run against an open
 * database, while the last test builds its own shell and leaves the database closed.
 */
#include "db/history.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/sqlite_file.h"

namespace talvora {
namespace {

using testing::call;

class History : public testing::OpenDatabase {
 protected:
  // `count` rows whose stamps rise with their number: row n is "row-n", stamped n seconds on.
  void insert_rows(int count) {
    // The recursion counts from 1 to `count`, so `insert_rows(3)` stamps row-1 at 00:00:01 and
    // row-3 at 00:00:03. Columns not named take the table's defaults. The ids repeat from one call
    // to the next, so the table has to be cleared before a second call.
    sql(fmt::format(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {})\n"
        "INSERT INTO history (id, text, engine, created_at)\n"
        "SELECT 'row-' || i, 'text ' || i, 'local',\n"
        "       strftime('%Y-%m-%dT%H:%M:%S+00:00', '2024-01-01', '+' || i || ' seconds') FROM n",
        count));
  }
};

TEST_F(History, InsertedRowsAreListedNewestFirstInTheirJsonForm) {
  EXPECT_EQ(call(app, "list_history").text, "[]");
  HistoryEntry local{"a1",         "hello world", "local", "ggml-base.en",
                     std::nullopt, 1500,          2,       "2024-05-01T10:00:00+00:00",
                     true};
  // Stamped 1.25 seconds after `local`, so it must be listed first. Its two absent optionals
  // become null, while the empty text stays an empty string.
  HistoryEntry cloud{
      "b2", "", "cloud", std::nullopt, std::nullopt, 0, 0, "2024-05-01T10:00:01.250+00:00", false};
  ASSERT_TRUE(insert_history(pool(), local).ok());
  ASSERT_TRUE(insert_history(pool(), cloud).ok());

  auto listed = call(app, "list_history");
  ASSERT_TRUE(listed.ok) << listed.text;
  // Comparing the raw text also pins the order of the keys, which a comparison of parsed objects
  // would let slip.
  EXPECT_EQ(listed.text,
            R"([{"id":"b2","text":"","engine":"cloud","model":null,"language":null,)"
            R"("durationMs":0,"wordCount":0,"createdAt":"2024-05-01T10:00:01.250+00:00",)"
            R"("injected":false},)"
            R"({"id":"a1","text":"hello world","engine":"local","model":"ggml-base.en",)"
            R"("language":null,"durationMs":1500,"wordCount":2,)"
            R"("createdAt":"2024-05-01T10:00:00+00:00","injected":true}])");

  EXPECT_FALSE(insert_history(pool(), local).ok()) << "the identifier is the key";
}

TEST_F(History, StampWithoutFractionSortsBeforeTheSameSecondWithOne) {
  // Inserted out of order, so insertion order cannot produce the expected list. The stamps sort
  // correctly even as plain text: after the seconds, '+' (0x2B) comes before '.' (0x2E), which
  // puts `plain` below `fraction`.
  sql("INSERT INTO history (id, text, engine, created_at, injected) VALUES\n"
      " ('plain', '', 'local', '2024-05-01T10:00:00+00:00', 2),\n"
      " ('fraction', '', 'local', '2024-05-01T10:00:00.001+00:00', 0),\n"
      " ('earlier', '', 'local', '2024-05-01T09:59:59.999999999+00:00', 0),\n"
      " ('later', '', 'local', '2024-05-01T10:00:01+00:00', 0)");
  auto listed = call(app, "list_history").json();
  std::vector<std::string> ids;
  for (const auto& row : listed) ids.push_back(row["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"later", "fraction", "plain", "earlier"}));
  // Index 2 is `plain`, the row stored with the flag 2.
  EXPECT_EQ(listed[2]["injected"], true) << "any non-zero flag reads as true";
}

TEST_F(History, LimitIsDefaultedAndClamped) {
  // More rows than the largest limit, so that the cap shows in the row count.
  insert_rows(1500);
  struct Case {
    nlohmann::json args;
    std::size_t rows;
  };
  // A missing limit and an explicit null both mean 200; any other integer is clamped to 1..1000,
  // up to both ends of the 64-bit range.
  const Case cases[] = {
      {nlohmann::json::object(), 200},
      {{{"limit", nullptr}}, 200},
      {{{"limit", 0}}, 1},
      {{{"limit", -5}}, 1},
      {{{"limit", INT64_MIN}}, 1},
      {{{"limit", 7}}, 7},
      {{{"limit", 1000}}, 1000},
      {{{"limit", 1001}}, 1000},
      {{{"limit", INT64_MAX}}, 1000},
  };
  for (const auto& c : cases) {
    auto listed = call(app, "list_history", c.args);
    ASSERT_TRUE(listed.ok) << c.args << ": " << listed.text;
    auto rows = listed.json();
    EXPECT_EQ(rows.size(), c.rows) << c.args;
    EXPECT_EQ(rows.front()["id"], "row-1500") << c.args;
    // A limit must keep the newest rows: 200 of them run from row-1500 down to row-1301, and a
    // limit of 1 gives row-1500 at both ends.
    EXPECT_EQ(rows.back()["id"], fmt::format("row-{}", 1501 - c.rows)) << c.args;
  }
}

TEST_F(History, LimitThatIsNotAnI64IsRefusedBeforeTheBodyRuns) {
  struct Case {
    nlohmann::json limit;
    std::string message;
  };
  // The last number is INT64_MAX + 1. Being an integer, it is refused for its value, not its type;
  // INT64_MAX itself is accepted and clamped. A string of digits is not converted.
  const Case cases[] = {
      {2.5, "invalid type: floating point `2.5`, expected i64"},
      {"5", "invalid type: string \"5\", expected i64"},
      {9223372036854775808ull, "invalid value: integer `9223372036854775808`, expected i64"},
  };
  for (const auto& c : cases) {
    auto listed = call(app, "list_history", {{"limit", c.limit}});
    EXPECT_FALSE(listed.ok);
    EXPECT_EQ(listed.text, "invalid args `limit` for command `list_history`: " + c.message);
  }
}

TEST_F(History, CopyDeleteAndClear) {
  insert_rows(3);
  // Lets the test tell an entry with empty text, which copies as `""`, from one that does not
  // exist, which is an error.
  sql("INSERT INTO history (id, text, engine, created_at) VALUES ('empty', '', 'local', 'x')");

  EXPECT_EQ(call(app, "copy_history_entry", {{"id", "row-2"}}).text, R"("text 2")");
  EXPECT_EQ(call(app, "copy_history_entry", {{"id", "empty"}}).text, R"("")");
  auto missing = call(app, "copy_history_entry", {{"id", "nope"}});
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.text, "entry not found");

  // The second round deletes an id that is already gone and must succeed in the same way.
  for (int round = 0; round < 2; ++round) {
    auto deleted = call(app, "delete_history_entry", {{"id", "row-2"}});
    EXPECT_TRUE(deleted.ok);
    EXPECT_EQ(deleted.text, "null");
  }
  EXPECT_EQ(call(app, "copy_history_entry", {{"id", "row-2"}}).text, "entry not found");
  EXPECT_EQ(call(app, "list_history").json().size(), 3u);

  for (int round = 0; round < 2; ++round) EXPECT_EQ(call(app, "clear_history").text, "null");
  EXPECT_EQ(call(app, "list_history").text, "[]");
}

TEST_F(History, ValueOfAnotherStorageClassFailsTheWholeListing) {
  struct Case {
    std::string assignment;
    std::string message;
  };
  // Columns count from 0 in the order of the listing's fields: id 0, text 1, model 3, durationMs
  // 5, injected 8. SQLite keeps 1.5 and 'yes' as they are because neither converts to an integer
  // without loss.
  const Case cases[] = {
      {"duration_ms = 1.5",
       "error occurred while decoding column 5: mismatched types; expected INTEGER, found REAL"},
      {"injected = 'yes'",
       "error occurred while decoding column 8: mismatched types; expected INTEGER, found TEXT"},
      // A TEXT column turns numbers into text on the way in, so only a BLOB can sit there.
      {"text = x'68'",
       "error occurred while decoding column 1: mismatched types; expected TEXT, found BLOB"},
      {"model = x'00ff'",
       "error occurred while decoding column 3: mismatched types; expected TEXT, found BLOB"},
  };
  for (const auto& c : cases) {
    // Removes the previous case's bad value and frees the ids that `insert_rows` is about to use
    // again.
    call(app, "clear_history");
    insert_rows(3);
    sql("UPDATE history SET " + c.assignment + " WHERE id = 'row-2'");  // the middle row
    // The rows on either side are valid, yet the reply is an error, not a shortened list.
    auto listed = call(app, "list_history");
    EXPECT_FALSE(listed.ok) << c.assignment;
    EXPECT_EQ(listed.text, c.message);
  }
  // Copying reports the text as column 0, where the listing reports it as column 1.
  sql("UPDATE history SET text = x'68' WHERE id = 'row-2'");
  auto copied = call(app, "copy_history_entry", {{"id", "row-2"}});
  EXPECT_FALSE(copied.ok);
  EXPECT_EQ(copied.text,
            "error occurred while decoding column 0: mismatched types; expected TEXT, found BLOB");
}

TEST(DataCommands, FailBeforeTheDatabaseIsOpen) {
  // Declared before `app`, so the directory outlives the handle that uses it.
  testing::TempDir tmp;
  AppHandle app(testing::make_app_shell(tmp.path()));
  // The arguments are well formed because bad ones are refused before a command's body runs, which
  // would hide the message expected here.
  const std::pair<const char*, nlohmann::json> calls[] = {
      {"list_history", nlohmann::json::object()},
      {"delete_history_entry", {{"id", "x"}}},
      {"clear_history", nlohmann::json::object()},
      {"copy_history_entry", {{"id", "x"}}},
      {"summary", nlohmann::json::object()},
      {"list_entries", nlohmann::json::object()},
      {"upsert_entry",
       {{"entry",
         {{"id", ""},
          {"spoken", "a"},
          {"replacement", "b"},
          {"caseSensitive", false},
          {"enabled", true},
          {"updatedAt", ""}}}}},
      {"delete_entry", {{"id", "x"}}},
  };
  for (const auto& [name, args] : calls) {
    auto outcome = call(app, name, args);
    EXPECT_FALSE(outcome.ok) << name;
    EXPECT_EQ(outcome.text, "database not initialized") << name;
  }
}

}  // namespace
}  // namespace talvora
