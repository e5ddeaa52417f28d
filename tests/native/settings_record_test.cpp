/*
 * Checks how settings are written to JSON text and read back, either from text or from a parsed
 * value. One default text serves as the base: helpers remove or replace members of it to make the
 * inputs for the value reader. Error messages are compared word for word, so rewording one breaks
 * these tests. Rules that a parsed object cannot show, such as repeated keys and trailing
 * characters, are tested through the text reader.
 */
#include <gtest/gtest.h>

#include "settings/settings.h"

namespace talvora {
namespace {

using nlohmann::json;

// Compared byte for byte with the writer's output, so key order, spacing and the explicit null all
// matter. It must also stay valid JSON, because the value cases are parsed from it.
const char* kDefaultsText =
    R"({"engine":"local","localModel":"ggml-base.en","cloudLanguage":"auto","hotkeyMode":"ptt",)"
    R"("hotkeyBinding":"Alt+Space","inputDevice":null,"autoInject":true,"playSounds":false,)"
    R"("launchAtLogin":false,"overlayPosition":"bottom"})";

json full_object() {
  return json::parse(kDefaultsText);
}

TEST(SettingsRecord, DefaultsWrittenCompactInFieldOrder) {
  EXPECT_EQ(settings_to_text(default_settings()), kDefaultsText);
}

// The odd values test escaping: quotes, newline and control characters are escaped, while the
// slash and the accented letter are written as they are. Both readers must then return an equal
// record.
TEST(SettingsRecord, RoundTripsThroughTextAndValue) {
  Settings s;
  s.engine = "cloud";
  s.input_device = "Mic \"USB\"\n/é";
  s.overlay_position = "\x01";
  s.play_sounds = true;
  const std::string text = settings_to_text(s);
  EXPECT_NE(text.find(R"("Mic \"USB\"\n/é")"), std::string::npos);
  EXPECT_NE(text.find(R"("\u0001")"), std::string::npos);
  auto from_text = settings_from_text(text);
  ASSERT_TRUE(from_text.ok()) << from_text.error();
  EXPECT_EQ(*from_text, s);
  auto from_value = settings_from_value(json::parse(text));
  ASSERT_TRUE(from_value.ok()) << from_value.error();
  EXPECT_EQ(*from_value, s);
}

struct ValueCase {
  std::string name;
  json input;
  std::string message;  // empty: reads
  // Lets GoogleTest print the case's name when it reports a parameter.
  friend void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }
};

class SettingsFromValue : public ::testing::TestWithParam<ValueCase> {};

TEST_P(SettingsFromValue, ReadsOrRefusesWithTheExactMessage) {
  auto read = settings_from_value(GetParam().input);
  if (GetParam().message.empty()) {
    EXPECT_TRUE(read.ok()) << read.error();
  } else {
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), GetParam().message);
  }
}

// Works on a fresh copy, so cases do not affect one another.
json without(std::initializer_list<const char*> keys) {
  json o = full_object();
  for (auto* k : keys) o.erase(k);
  return o;
}

json with(const char* key, json value) {
  json o = full_object();
  o[key] = std::move(value);
  return o;
}

// The positional form of the record: values stand in the order in which the fields are written. It
// is shortened from the end or padded with "extra" until it has n elements.
json as_array(std::size_t n) {
  json a = json::array(
      {"local", "ggml-base.en", "auto", "ptt", "Alt+Space", nullptr, true, false, false, "bottom"});
  while (a.size() > n) a.erase(a.size() - 1);
  while (a.size() < n) a.push_back("extra");
  return a;
}

// When several things are wrong, one error is reported. With two members gone it is the earlier
// field, localModel; an array holding only a wrong type is refused for that type, not for its
// length. A missing inputDevice is allowed, unlike a missing localModel, and unknown members are
// ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsFromValue,
    ::testing::Values(
        ValueCase{"full", full_object(), ""},
        ValueCase{"only_engine", json{{"engine", "local"}}, "missing field `localModel`"},
        ValueCase{"lacks_model_and_position", without({"localModel", "overlayPosition"}),
                  "missing field `localModel`"},
        ValueCase{"no_input_device", without({"inputDevice"}), ""},
        ValueCase{"flag_as_number", with("autoInject", 1),
                  "invalid type: integer `1`, expected a boolean"},
        ValueCase{"flag_as_string", with("autoInject", "true"),
                  "invalid type: string \"true\", expected a boolean"},
        ValueCase{"text_as_null", with("engine", nullptr), "invalid type: null, expected a string"},
        ValueCase{"device_as_number", with("inputDevice", 2.5),
                  "invalid type: floating point `2.5`, expected a string"},
        ValueCase{"extra_member", with("Engine", json::array()), ""},
        ValueCase{"two_wrong_types_first_key_wins",
                  [] {
                    // The json object keeps its keys sorted, not in insertion order, so autoInject
                    // is met before playSounds although it is set second.
                    json o = with("playSounds", 0);
                    o["autoInject"] = "x";
                    return o;
                  }(),
                  "invalid type: string \"x\", expected a boolean"},
        ValueCase{"array_ten", as_array(10), ""},
        ValueCase{"array_nine", as_array(9),
                  "invalid length 9, expected struct Settings with 10 elements"},
        ValueCase{"array_eleven", as_array(11),
                  "invalid length 11, expected fewer elements in array"},
        ValueCase{"array_wrong_early", json::array({1}),
                  "invalid type: integer `1`, expected a string"},
        ValueCase{"string", "x", "invalid type: string \"x\", expected struct Settings"},
        ValueCase{"number", 3, "invalid type: integer `3`, expected struct Settings"},
        ValueCase{"boolean", true, "invalid type: boolean `true`, expected struct Settings"},
        ValueCase{"null", nullptr, "invalid type: null, expected struct Settings"},
        ValueCase{"empty_engine", with("engine", ""), ""}),
    [](const auto& info) { return info.param.name; });

// An absent device and an explicit null read as the same record, so writing it restores the full
// default text.
TEST(SettingsRecord, MissingInputDeviceIsWrittenAsNull) {
  auto read = settings_from_value(without({"inputDevice"}));
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(settings_to_text(*read), kDefaultsText);
}

// White space around the object is accepted, but a trailing character or a missing closing brace
// is not.
TEST(SettingsRecord, TextReaderRules) {
  const std::string base = kDefaultsText;
  EXPECT_TRUE(settings_from_text(" \t" + base + "\n\r ").ok());
  EXPECT_FALSE(settings_from_text(base + "x").ok());
  EXPECT_FALSE(settings_from_text(base.substr(0, base.size() - 1)).ok());
  // Dropping the opening brace of the base and putting a new start before it yields an object with
  // engine twice. Equal values do not excuse the repeat.
  const std::string doubled = "{\"engine\":\"local\"," + base.substr(1);
  auto dup = settings_from_text(doubled);
  ASSERT_FALSE(dup.ok());
  EXPECT_EQ(dup.error(), "duplicate field `engine`");
  // Unknown keys may repeat, but their values must still be JSON.
  EXPECT_TRUE(settings_from_text("{\"x\":1,\"x\":2," + base.substr(1)).ok());
  EXPECT_FALSE(settings_from_text("{\"x\":nope," + base.substr(1)).ok());
}

}  // namespace
}  // namespace talvora
