#pragma once
// A typing into one X test window during which another window takes the keys (it takes the focus,
// or the pointer moves onto it), and what must hold then: the typing stops, is reported as not all
// sent, the first window got exactly the characters counted as sent, and the other one at most the
// character that was on its way as the keys moved (not counted). Include it after GoogleTest.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <string>
#include <thread>

#include "platform/key_injector.h"
#include "support/x_test_window.h"

namespace talvora::testing {

// `take_keys` runs once the first window has 50 characters and gives the window that gets the
// keys from then on.
inline void expect_typing_stops_where_the_keys_move(
    XTestWindow& first, const std::function<XTestWindow&()>& take_keys) {
  using namespace std::chrono_literals;
  std::string text;
  for (int i = 0; i < 3000; ++i) text += static_cast<char>('a' + i % 26);
  const std::u32string keys(text.begin(), text.end());
  platform::KeyTyper typer;
  auto typed = std::async(std::launch::async, [&] { return typer.type(keys); });
  first.wait_for_text(50, 20s);
  XTestWindow& second = take_keys();
  const platform::TypingOutcome outcome = typed.get();
  EXPECT_LT(outcome.sent, outcome.total) << "reported as all sent";
  ASSERT_EQ(outcome.sent % 2, 0u);
  const std::size_t counted = outcome.sent / 2;
  EXPECT_GE(counted, 50u);
  std::this_thread::sleep_for(300ms);  // whatever is on its way arrives
  EXPECT_EQ(first.text(), text.substr(0, counted)) << "the characters counted as sent";
  const std::string after = second.text();
  EXPECT_LE(after.size(), 1u) << "the typing went on after the keys moved";
  EXPECT_EQ(after, text.substr(counted, after.size()));
}

}  // namespace talvora::testing
