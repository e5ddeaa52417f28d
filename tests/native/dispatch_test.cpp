/*
 * Sends commands through the dispatcher of a test shell and checks how names are matched, how
 * arguments are refused before a command does its work, and how overlapping calls are answered.
 * Each fixture test gets its own folder, shell and initialised database, so what one test stores
 * is not seen by the next. A test uses call when it wants one finished outcome, and send_call when
 * it wants a future, so that several calls can be under way together. The last test reads
 * command_table directly and needs no shell.
 */
#include "lib/dispatch.h"

#include <gtest/gtest.h>

#include <set>

#include "db/db.h"
#include "support/test_shell.h"

namespace talvora {
namespace {

using nlohmann::json;
using testing::TempDir;

class Dispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    shell_ = testing::make_app_shell(tmp_.path());
    app_ = AppHandle(shell_);
    // A fatal failure in SetUp keeps googletest from running the test body, so no test runs
    // against a database that was not set up.
    ASSERT_TRUE(init_db(app_).ok());
  }
  // Members are destroyed in reverse order, so declaring the folder first keeps it in place until
  // the handle and the shell are gone.
  TempDir tmp_;
  std::shared_ptr<testing::TestShell> shell_;
  AppHandle app_;
};

TEST_F(Dispatch, NamesMatchExactly) {
  EXPECT_TRUE(testing::call(app_, "get_settings").ok);
  // The variants differ from the real name by case or by one space, so folding or trimming
  // anywhere on the way would let one through.
  for (std::string name : {"get_Settings", "get_settings ", " get_settings", "GET_SETTINGS", ""}) {
    auto outcome = testing::call(app_, name);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.text, "Command " + name + " not found");
  }
}

TEST_F(Dispatch, CommandWithoutArgumentsIgnoresWhateverIsSent) {
  for (json args : {json(nullptr), json(5), json("x"), json::array({1}), json{{"a", 1}}}) {
    EXPECT_TRUE(testing::call(app_, "get_settings", args).ok) << args.dump();
  }
}

struct DecodeCase {
  // Becomes the suffix of the test name through the generator lambda below, so it must be unique
  // and use just letters, digits and underscores.
  std::string name;
  std::string command;
  json args;
  // True sends the call as a bytes payload; args then plays no part in the expected message.
  bool raw_bytes;
  std::string expected;
  // Found by googletest through argument-dependent lookup, so a failing case prints its name and
  // not the raw bytes of the struct.
  friend void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }
};

class DecoderMessages : public Dispatch, public ::testing::WithParamInterface<DecodeCase> {};

// The refusal alone would not prove that nothing was written, so the settings are read back
// afterwards: the record_message case sends engine "x", and a partial store would show it in place
// of "local".
TEST_P(DecoderMessages, RefusesBeforeTheBodyRuns) {
  const auto& c = GetParam();
  auto outcome = testing::send_call(app_, c.command, c.args, c.raw_bytes).get();
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.text, c.expected);
  // Nothing was stored.
  EXPECT_EQ(testing::call(app_, "get_settings").json()["engine"], "local");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DecoderMessages,
    ::testing::Values(
        DecodeCase{"missing", "update_settings", json::object(), false,
                   "invalid args `settings` for command `update_settings`: command "
                   "update_settings missing required key settings"},
        DecodeCase{"not_an_object", "update_settings", json::array({1}), false,
                   "invalid args `settings` for command `update_settings`: command "
                   "update_settings missing required key settings"},
        DecodeCase{"bytes", "update_settings", json(), true,
                   "invalid args `settings` for command `update_settings`: command "
                   "update_settings expected a value for key settings but the IPC call used a "
                   "bytes payload"},
        DecodeCase{"null", "update_settings", json{{"settings", nullptr}}, false,
                   "invalid args `settings` for command `update_settings`: invalid type: null, "
                   "expected struct Settings"},
        DecodeCase{"string", "update_settings", json{{"settings", "a\"b"}}, false,
                   "invalid args `settings` for command `update_settings`: invalid type: string "
                   "\"a\\\"b\", expected struct Settings"},
        DecodeCase{"record_message", "update_settings", json{{"settings", {{"engine", "x"}}}},
                   false,
                   "invalid args `settings` for command `update_settings`: missing field "
                   "`localModel`"}),
    [](const auto& info) { return info.param.name; });

TEST_F(Dispatch, ManyCallsAnsweredEachOnceInAnyOrder) {
  std::vector<std::future<testing::CallOutcome>> futures;
  for (int i = 0; i < 40; ++i) futures.push_back(testing::send_call(app_, "get_settings", {}));
  for (auto& f : futures) {
    // The futures are awaited in sending order, whatever order the answers come in. The time limit
    // turns a lost answer into a failure; get alone would wait for ever.
    ASSERT_EQ(f.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_TRUE(f.get().ok);
  }
}

// Each round sends one write and three reads, so 24 rounds put 96 calls in flight before the first
// answer is awaited.
TEST_F(Dispatch, MixedCallsAtOnceShareTheConnectionsAndLoseNothing) {
  // Far more statements at once than the pool has connections, writers among them.
  constexpr int kRules = 24;
  std::vector<std::future<testing::CallOutcome>> futures;
  for (int i = 0; i < kRules; ++i) {
    const json entry{{"id", ""},           {"spoken", "word " + std::to_string(i)},
                     {"replacement", "W"}, {"caseSensitive", false},
                     {"enabled", true},    {"updatedAt", ""}};
    futures.push_back(testing::send_call(app_, "upsert_entry", {{"entry", entry}}));
    futures.push_back(testing::send_call(app_, "list_entries", json::object()));
    futures.push_back(testing::send_call(app_, "get_settings", json::object()));
    futures.push_back(testing::send_call(app_, "list_history", {{"limit", 5}}));
  }
  for (auto& f : futures) {
    ASSERT_EQ(f.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    // A future gives up its value once, so the outcome is kept for both the check and the failure
    // message.
    const auto outcome = f.get();
    EXPECT_TRUE(outcome.ok) << outcome.text;
  }
  // Counted after every future has been answered, so all 24 writes are over by now and a lost one
  // shows as a smaller number.
  EXPECT_EQ(testing::call(app_, "list_entries").json().size(), static_cast<std::size_t>(kRules));
}

TEST_F(Dispatch, HugeAndMalformedArgumentsNeverCrash) {
  json big = json::object();
  big["settings"] = std::string(8 << 20, 'x');
  auto outcome = testing::call(app_, "update_settings", big);
  EXPECT_FALSE(outcome.ok);
  // Searching backwards from position 0 can match nowhere but at the start, so this is a prefix
  // test and the rest of the text is left open.
  EXPECT_EQ(outcome.text.rfind("invalid args `settings`", 0), 0u);
}

TEST(CommandTable, NamesAreUniqueAndWithinTheirLengths) {
  std::set<std::string_view> names;
  for (const auto& entry : command_table()) {
    // insert reports false in second when the name is already in the set, which is how a duplicate
    // shows.
    EXPECT_TRUE(names.insert(entry.name).second) << entry.name;
    EXPECT_GE(entry.name.size(), 7u);
    EXPECT_LE(entry.name.size(), 20u);
  }
}

}  // namespace
}  // namespace talvora
