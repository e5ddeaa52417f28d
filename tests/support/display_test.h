#pragma once
// A test on the test environment's display, with a connection of its own to it and the keyboard
// set to the plain us layout.
#include <gtest/gtest.h>

#include "support/sound_env.h"

// After GoogleTest: Xlib's macros (None, Bool) break its headers.
#include <X11/Xlib.h>

#include "platform/x_handles.h"

namespace talvora::testing {

class DisplayTest : public ::testing::Test {
 protected:
  // A fixture built on it returns from its own SetUp when this one skipped or failed.
  void SetUp() override {
    TALVORA_REQUIRE_TEST_ENV();
    display_.reset(XOpenDisplay(nullptr));
    ASSERT_TRUE(display_);
    command_output("setxkbmap -layout us");
  }
  bool set_up() const { return !IsSkipped() && !HasFatalFailure(); }

  platform::DisplayPtr display_;
};

}  // namespace talvora::testing
