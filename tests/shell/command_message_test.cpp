// Reading what a page posts for a command call: deep or huge messages are refused with a text
// before anything walks them.
#include "shell/gtk/command_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvora::shell {
namespace {

// nested(2) gives "[[1]]": depth counts the arrays, not the value inside them.
std::string nested(int depth, const std::string& inner = "1") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

// The head must leave a string open inside two objects, which the last three characters close.
// Reserving the full size first avoids copying the 64 MiB as the text grows.
std::string huge_message(const std::string& head) {
  std::string text;
  text.reserve(head.size() + (64 << 20) + 3);
  text += head;
  text.append(64 << 20, 'a');
  text += "\"}}";
  return text;
}

TEST(CommandMessage, RefusesDeepOrHugeMessagesWithTheArgumentErrorText) {
  struct Case {
    std::string what;
    std::string text;
    std::string error;
  };
  // The closest case has 127 arrays inside two objects, 129 levels and so one more than the
  // deepest message read below. When a command name can be found, even after the deep part, the
  // error carries it; otherwise the text is the general one. A message that is too large blames
  // `args` as a whole.
  const Case cases[] = {
      {"100,000 deep", R"({"cmd":"list_history","args":{"limit":)" + nested(100'000) + "}}",
       "invalid args `limit` for command `list_history`: recursion limit exceeded"},
      {"the name after the deep arguments",
       R"({"args":{"limit":)" + nested(127) + R"(},"cmd":"list_history"})",
       "invalid args `limit` for command `list_history`: recursion limit exceeded"},
      {"arguments that are a deep array", R"({"cmd":"get_settings","args":)" + nested(300) + "}",
       "invalid args `args` for command `get_settings`: recursion limit exceeded"},
      {"deep without a name", R"({"args":)" + nested(300) + "}", "invalid command message"},
      {"deep outside the arguments", R"({"cmd":"get_settings","x":)" + nested(300) + "}",
       "invalid command message"},
      {"64 MiB", huge_message(R"({"cmd":"upsert_entry","args":{"entry":")"),
       "invalid args `args` for command `upsert_entry`: message larger than 1 MiB"},
      {"64 MiB without a name", huge_message(R"({"args":{"entry":")"), "invalid command message"},
      {"not an object", R"(["list_history"])", "invalid command message"},
      {"a name that is no string", R"({"cmd":7})", "invalid command message"},
      {"cut", R"({"cmd":"list_history","args":{)", "invalid command message"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto read = read_command_message(c.text);
    // Stops here if the message was read, since there would be no error to compare.
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), c.error);
  }
}

TEST(CommandMessage, ReadsMessagesUpToTheBounds) {
  // 128 levels in all: the message object, `args`, `limit` and 125 arrays inside it.
  auto deepest =
      read_command_message(R"({"cmd":"list_history","args":{"limit":)" + nested(126) + "}}");
  ASSERT_TRUE(deepest.ok()) << deepest.error();
  EXPECT_EQ(deepest->cmd, "list_history");
  EXPECT_TRUE(deepest->args["limit"].is_array());

  // The text around the value takes 27 bytes, 24 before it and 3 after, so this message is exactly
  // 1 MiB and still accepted.
  auto largest = read_command_message(R"({"cmd":"c","args":{"k":")" +
                                      std::string((1 << 20) - 27, 'a') + "\"}}");
  ASSERT_TRUE(largest.ok()) << largest.error();
  EXPECT_EQ(largest->args["k"].get<std::string>().size(), (1u << 20) - 27);

  auto bare = read_command_message(R"({"cmd":"get_settings"})");
  ASSERT_TRUE(bare.ok());
  // Missing arguments become an empty object and not null, so a lookup by name works the same way
  // for such calls.
  EXPECT_EQ(bare->args, nlohmann::json::object());
}

}  // namespace
}  // namespace talvora::shell
