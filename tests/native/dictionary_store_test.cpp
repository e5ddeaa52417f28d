/*
 * Checks the dictionary's storage through the upsert, list and delete commands, the direct read of
 * the enabled rules, and the reader that turns a JSON value into an entry. The storage tests write
 * through the commands, or with raw SQL for values the commands would refuse. The two reads differ
 * in order: the listing sorts by spoken form, the read of enabled rules keeps the order of first
 * storing. Error messages are compared whole, so a change of wording fails these tests.
 */
#include "dictionary/dictionary_store.h"

#include <gtest/gtest.h>

#include <chrono>

#include "core/time_stamp.h"
#include "support/sqlite_file.h"

namespace talvora {
namespace {

using nlohmann::json;
using testing::call;

bool is_uuid_v4(const std::string& id) {
  if (id.size() != 36 || id[14] != '4' || std::string("89ab").find(id[19]) == std::string::npos) {
    return false;
  }
  for (std::size_t i = 0; i < id.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    const bool hex = (id[i] >= '0' && id[i] <= '9') || (id[i] >= 'a' && id[i] <= 'f');
    if (dash ? id[i] != '-' : !hex) return false;
  }
  return true;
}

// The updatedAt of "sent" is a marker: the store sets its own time, so finding "sent" in a stored
// row would mean that the caller's value got through.
json rule(std::string id, std::string spoken, bool enabled = true) {
  return {{"id", std::move(id)},    {"spoken", std::move(spoken)}, {"replacement", "r"},
          {"caseSensitive", false}, {"enabled", enabled},          {"updatedAt", "sent"}};
}

class Dictionary : public testing::OpenDatabase {
 protected:
  json upsert(const json& entry) {
    auto stored = call(app, "upsert_entry", {{"entry", entry}});
    EXPECT_TRUE(stored.ok) << stored.text;
    return stored.ok ? stored.json() : json();
  }

  std::vector<std::string> spoken_forms(const std::vector<DictEntry>& rules) {
    std::vector<std::string> out;
    for (const auto& r : rules) out.push_back(r.spoken);
    return out;
  }

  std::vector<std::string> enabled_for_pipeline() {
    auto rules = read_enabled_rules(pool());
    EXPECT_TRUE(rules.ok()) << rules.error();
    return rules.ok() ? spoken_forms(*rules) : std::vector<std::string>{};
  }
};

TEST_F(Dictionary, UpsertAssignsIdentifierAndTimeAndReplacesInPlace) {
  const auto before = rfc3339_now();
  auto first = upsert(rule("", "use effect"));
  auto second = upsert(rule("", "use effect"));
  EXPECT_TRUE(is_uuid_v4(first["id"])) << first["id"];
  EXPECT_NE(first["id"], second["id"]);
  EXPECT_NE(first["updatedAt"], "sent");
  // The first 19 characters end at the whole seconds, where text order is time order; fraction and
  // offset are left out.
  EXPECT_GE(first["updatedAt"].get<std::string>().substr(0, 19), before.substr(0, 19));

  // An id that is not empty is kept as given, even if no row has it yet, and storing under it
  // again overwrites that row.
  auto chosen = upsert(rule("my id", "beta"));
  EXPECT_EQ(chosen["id"], "my id");
  json changed = rule("my id", "gamma", false);
  changed["replacement"] = "";
  changed["caseSensitive"] = true;
  auto replaced = upsert(changed);

  auto listed = call(app, "list_entries").json();
  ASSERT_EQ(listed.size(), 3u) << "same identifier: replaced, not added";
  // At index 0 because "gamma" sorts before the two "use effect" rows; the count of 3 also shows
  // that a spoken form may occur twice.
  EXPECT_EQ(listed[0], replaced) << "the reply is the row as stored";
  EXPECT_EQ(replaced["spoken"], "gamma");
  EXPECT_EQ(replaced["replacement"], "");
  EXPECT_EQ(replaced["caseSensitive"], true);
  EXPECT_EQ(replaced["enabled"], false);
  EXPECT_GE(replaced["updatedAt"], chosen["updatedAt"]);
}

TEST_F(Dictionary, ListsBySpokenFormInByteOrder) {
  // Bytes decide, not the alphabet: A is 0x41, Z 0x5A, a 0x61, b 0x62, and é begins with 0xC3 in
  // UTF-8, so capitals come first and é last.
  for (const char* spoken : {"beta", "alpha", "Alpha", "éclair", "Zeta"}) upsert(rule("", spoken));
  std::vector<std::string> listed;
  for (const auto& entry : call(app, "list_entries").json()) listed.push_back(entry["spoken"]);
  EXPECT_EQ(listed, (std::vector<std::string>{"Alpha", "Zeta", "alpha", "beta", "éclair"}));
}

TEST_F(Dictionary, PipelineGetsEnabledRulesInTheOrderFirstStored) {
  // The spoken forms run backwards through the alphabet, so a read sorted by them would give xray
  // first and fail.
  upsert(rule("a", "zulu"));
  upsert(rule("b", "yankee"));
  upsert(rule("c", "xray"));
  upsert(rule("off", "whiskey", false));
  EXPECT_EQ(enabled_for_pipeline(), (std::vector<std::string>{"zulu", "yankee", "xray"}));

  upsert(rule("a", "alpha"));  // an edit keeps its place
  EXPECT_EQ(enabled_for_pipeline(), (std::vector<std::string>{"alpha", "yankee", "xray"}));

  EXPECT_EQ(call(app, "delete_entry", {{"id", "a"}, {"extra", 1}}).text, "null");
  upsert(rule("a", "alpha"));  // stored again: last
  // Sorting by id would still put "alpha" first here, so this step tells that order from the order
  // of storing.
  EXPECT_EQ(enabled_for_pipeline(), (std::vector<std::string>{"yankee", "xray", "alpha"}));

  sql("UPDATE dictionary SET enabled = 2 WHERE id = 'b'");  // another tool's flag
  // This read leaves out a flag of 2, while the listing below reports it as true. In the listing
  // yankee is fourth, after alpha, whiskey and xray.
  EXPECT_EQ(enabled_for_pipeline(), (std::vector<std::string>{"xray", "alpha"}));
  auto listed = call(app, "list_entries").json();
  EXPECT_EQ(listed.size(), 4u);
  EXPECT_EQ(listed[3]["spoken"], "yankee");
  EXPECT_EQ(listed[3]["enabled"], true);

  EXPECT_EQ(call(app, "delete_entry", {{"id", "nobody"}}).text, "null");
  EXPECT_EQ(call(app, "list_entries").json().size(), 4u);
}

TEST_F(Dictionary, StoredOrderDoesNotDependOnTheScanOrderOfAnUnorderedSelect) {
  upsert(rule("a", "first"));
  upsert(rule("b", "second"));
  {
    // The pool lends its one idle connection again next, so the pragma reaches the read below.
    auto conn = pool()->acquire();
    ASSERT_TRUE(conn.ok());
    ASSERT_TRUE(conn->execute("PRAGMA reverse_unordered_selects = ON").ok());
  }
  EXPECT_EQ(enabled_for_pipeline(), (std::vector<std::string>{"first", "second"}));
}

TEST_F(Dictionary, ValueOfAnotherStorageClassFailsListingAndPipelineRead) {
  upsert(rule("a", "one"));
  upsert(rule("b", "two"));
  // SQLite stores 'yes' as text, since it is no number. Columns count from 0, so column 3 is the
  // flag after id, spoken and replacement. One such row fails the whole read, though row "a" is in
  // order.
  sql("UPDATE dictionary SET case_sensitive = 'yes' WHERE id = 'b'");
  const char* message =
      "error occurred while decoding column 3: mismatched types; expected INTEGER, found TEXT";
  auto listed = call(app, "list_entries");
  EXPECT_FALSE(listed.ok);
  EXPECT_EQ(listed.text, message);
  auto rules = read_enabled_rules(pool());
  ASSERT_FALSE(rules.ok());
  EXPECT_EQ(rules.error(), message);
}

struct ReaderCase {
  const char* name;
  json entry;
  std::string message;
};

class DictEntryReader : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(DictEntryReader, RefusesWithTheDecoderMessage) {
  const auto& c = GetParam();
  auto read = dict_entry_from_value(c.entry);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), c.message);
}

// Takes the entry by value, as without does, so kGood stays unchanged and calls can be nested.
json with(json entry, const std::string& key, json value) {
  entry[key] = std::move(value);
  return entry;
}

json without(json entry, const std::string& key) {
  entry.erase(key);
  return entry;
}

const json kGood = rule("", "s");
const json kGoodArray = json::array({"", "s", "r", false, true, "t"});

// Which of two faults is reported is fixed. Object keys are read in byte order, so a bad
// caseSensitive is named before a bad spoken; types come before missing fields, and missing fields
// go in declared order, spoken before enabled. An array is read element by element, so 1.5 in
// third place is named before the length of 3.
INSTANTIATE_TEST_SUITE_P(
    Messages, DictEntryReader,
    ::testing::Values(
        ReaderCase{"Null", nullptr, "invalid type: null, expected struct DictEntry"},
        ReaderCase{"Text", "x", "invalid type: string \"x\", expected struct DictEntry"},
        ReaderCase{"FlagAsNumber", with(kGood, "caseSensitive", 1),
                   "invalid type: integer `1`, expected a boolean"},
        ReaderCase{"TextAsNull", with(kGood, "id", nullptr),
                   "invalid type: null, expected a string"},
        ReaderCase{"Missing", without(kGood, "updatedAt"), "missing field `updatedAt`"},
        ReaderCase{"FirstMissingInDeclaredOrder", without(without(kGood, "enabled"), "spoken"),
                   "missing field `spoken`"},
        ReaderCase{"TypeBeforeMissing", with(without(kGood, "id"), "updatedAt", 3),
                   "invalid type: integer `3`, expected a string"},
        ReaderCase{"KeysInByteOrder", with(with(kGood, "spoken", 5), "caseSensitive", "no"),
                   "invalid type: string \"no\", expected a boolean"},
        ReaderCase{"ShortArray", json::array({"", "s", "r", false, true}),
                   "invalid length 5, expected struct DictEntry with 6 elements"},
        ReaderCase{"EmptyArray", json::array(),
                   "invalid length 0, expected struct DictEntry with 6 elements"},
        ReaderCase{"LongArray", json::array({"", "s", "r", false, true, "t", {{"x", 1}}}),
                   "invalid length 7, expected fewer elements in array"},
        ReaderCase{"ArrayTypeBeforeLength", json::array({"", "s", 1.5}),
                   "invalid type: floating point `1.5`, expected a string"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DictEntryReaderForms, ObjectWithExtraKeysAndArrayBothRead) {
  // Unknown keys are skipped, here with a null and an array as values, and the text written back
  // has only the six fields, in declared order.
  auto object = dict_entry_from_value(with(with(kGood, "extra", nullptr), "zz", json::array()));
  ASSERT_TRUE(object.ok()) << object.error();
  EXPECT_EQ(dict_entry_to_json(*object).dump(),
            R"({"id":"","spoken":"s","replacement":"r","caseSensitive":false,"enabled":true,)"
            R"("updatedAt":"sent"})");
  auto array = dict_entry_from_value(kGoodArray);
  ASSERT_TRUE(array.ok()) << array.error();
  EXPECT_EQ(array->updated_at, "t");
  EXPECT_TRUE(array->enabled);
}

TEST_F(Dictionary, CommandWrapsReaderMessagesAndStoresNothing) {
  auto refused = call(app, "upsert_entry", {{"entry", with(kGood, "enabled", 0)}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.text,
            "invalid args `entry` for command `upsert_entry`: invalid type: integer `0`, expected "
            "a boolean");
  auto absent = call(app, "upsert_entry", json::object());
  EXPECT_EQ(absent.text,
            "invalid args `entry` for command `upsert_entry`: command upsert_entry missing "
            "required key entry");
  auto stored = call(app, "upsert_entry", {{"entry", with(kGood, "extra", 1)}});
  ASSERT_TRUE(stored.ok) << stored.text;
  EXPECT_FALSE(stored.json().contains("extra"));
  // One row, from the last upsert: the two refused calls before it stored nothing.
  EXPECT_EQ(call(app, "list_entries").json().size(), 1u);

  auto bad_id = call(app, "delete_entry", {{"id", 7}});
  EXPECT_EQ(bad_id.text,
            "invalid args `id` for command `delete_entry`: invalid type: integer `7`, expected a "
            "string");
}

}  // namespace
}  // namespace talvora
