#include <gtest/gtest.h>

#include "inject/inject.h"
#include "support/sound_env.h"
#include "support/x_test_window.h"

namespace talvora {
namespace {

using namespace std::chrono_literals;

class Typing : public ::testing::Test {
 protected:
  void SetUp() override {
    TALVORA_REQUIRE_TEST_ENV();
    window_ = std::make_unique<testing::XTestWindow>();
    ASSERT_TRUE(window_->focused()) << "the test window did not get the keyboard focus";
  }
  std::unique_ptr<testing::XTestWindow> window_;
};

TEST_F(Typing, EveryCharacterArrivesExactly) {
  const std::string texts[] = {
      "plain ascii, With Capitals & symbols: {}[]()!?@#$%^*_+=~`|\\/<>\"';:",
      "Crème brûlée, Straße, naïve — “quoted” … €5",
      "Ελληνικά и кириллица, 日本語, emoji 😀🎉",
      "line one\nline two\ttabbed",
  };
  std::string expected;
  for (const auto& text : texts) {
    ASSERT_TRUE(inject_text(text).ok()) << text;
    expected += text;
  }
  EXPECT_EQ(window_->wait_for_text(expected.size(), 5s), expected);
}

TEST_F(Typing, MoreDistinctCharactersThanSpareKeysStillArrive) {
  // Over 300 distinct characters: more than the free key codes of any keymap.
  std::string text;
  for (char32_t c = 0x0400; c < 0x0530; ++c) testing::append_utf8(text, c);
  ASSERT_TRUE(inject_text(text).ok());
  EXPECT_EQ(window_->wait_for_text(text.size(), 10s), text);
}

TEST(TypingWithoutDisplay, ReportsHowManyEventsWereSent) {
  const char* display = std::getenv("DISPLAY");
  const std::string saved = display != nullptr ? display : "";
  setenv("DISPLAY", ":9999", 1);
  auto outcome = inject_text("a😀");
  if (display != nullptr) {
    setenv("DISPLAY", saved.c_str(), 1);
  } else {
    unsetenv("DISPLAY");
  }
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error(), "XTest sent 0 of 4 events");
}

TEST(DecodeUtf8, InvalidSequencesBecomeReplacementCharacters) {
  EXPECT_EQ(decode_utf8("a\xC3\xA9\xF0\x9F\x98\x80"), U"a\u00E9\U0001F600");
  EXPECT_EQ(decode_utf8("x\xFFy\xE2\x82"), U"x\uFFFDy\uFFFD");
}

}  // namespace
}  // namespace talvora
