/*
 * Drives the overlay commands through the app handle and checks what the test shell recorded:
 * window visibility, emitted events and window operations. The state command changes visibility
 * and announces the state, while the visibility command changes visibility alone. Each test starts
 * with a fresh shell, so its event and operation lists hold only that test's work.
 */
#include <gtest/gtest.h>

#include "support/test_shell.h"

namespace talvora {
namespace {

using testing::TempDir;

class Overlay : public ::testing::Test {
 protected:
  void SetUp() override {
    shell_ = testing::make_app_shell(tmp_.path());
    app_ = AppHandle(shell_);
  }
  TempDir tmp_;
  std::shared_ptr<testing::TestShell> shell_;
  AppHandle app_;
};

TEST_F(Overlay, OnlyExactlyIdleHidesAndEveryStateIsAnnounced) {
  struct Case {
    std::string state;
    bool visible;
  };
  // The order matters: each idle follows a state that showed the window, so hiding is a real
  // change. "Idle" and the empty string both show it.
  for (const auto& c : {Case{"transcribing", true}, Case{"idle", false}, Case{"Idle", true},
                        Case{"idle", false}, Case{"", true}}) {
    auto outcome = testing::call(app_, "set_overlay_state", {{"state", c.state}});
    EXPECT_EQ(outcome.text, "null");
    EXPECT_EQ(shell_->window_visible("overlay"), c.visible) << c.state;
    const auto last = shell_->events().back();
    EXPECT_EQ(last.name, "overlay-state");
    EXPECT_EQ(last.payload.dump(), nlohmann::ordered_json({{"state", c.state}}).dump());
  }
  // Checked after the loop, so it covers the operations of all five states.
  for (const auto& [label, op] : shell_->window_ops()) {
    EXPECT_NE(op, WindowOp::SetFocus) << "the overlay must never take the focus";
  }
}

TEST_F(Overlay, VisibilityCommandShowsAndHidesWithoutEvents) {
  EXPECT_EQ(testing::call(app_, "set_overlay_visible", {{"visible", true}}).text, "null");
  EXPECT_TRUE(shell_->window_visible("overlay"));
  EXPECT_EQ(testing::call(app_, "set_overlay_visible", {{"visible", false}}).text, "null");
  EXPECT_FALSE(shell_->window_visible("overlay"));
  EXPECT_TRUE(shell_->events().empty());

  // A string is refused, not converted to a boolean.
  auto refused = testing::call(app_, "set_overlay_visible", {{"visible", "yes"}});
  EXPECT_EQ(refused.text,
            "invalid args `visible` for command `set_overlay_visible`: invalid type: string "
            "\"yes\", expected a boolean");
}

}  // namespace
}  // namespace talvora
