/*
 * Checks the API key functions against a real keyring, then the lookup of the service's base
 * address. The keyring tests write, replace and delete one shared stored key, so the fixture
 * clears it before each test and again afterwards. They depend on a refused key leaving the
 * earlier one in place. The address test needs no keyring and works only through an environment
 * variable.
 */
#include "auth/api_key.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace talvora {
namespace {

constexpr char kTooLong[] =
    "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars";

// Against the real Secret Service (gnome-keyring) of the test environment.
class ApiKeyStore : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("TALVORA_TEST_ENV_INNER") == nullptr) {
      GTEST_SKIP() << "needs the keyring: run inside scripts/with-test-env.sh";
    }
    auto cleared = delete_api_key_task();
    ASSERT_TRUE(cleared.ok()) << "keyring not reachable: " << cleared.error();
  }
  // A skipped test never reached the keyring; it must not clear a key that another test holds.
  void TearDown() override {
    if (!IsSkipped()) static_cast<void>(delete_api_key_task());
  }
};

TEST_F(ApiKeyStore, StoresReplacesAndDeletesTheKey) {
  EXPECT_EQ(read_api_key(), std::nullopt);
  ASSERT_TRUE(store_api_key_task("first key ü").ok());
  EXPECT_EQ(read_api_key(), "first key ü");
  ASSERT_TRUE(store_api_key_task("second").ok());
  EXPECT_EQ(read_api_key(), "second");
  ASSERT_TRUE(delete_api_key_task().ok());
  EXPECT_EQ(read_api_key(), std::nullopt);
  EXPECT_TRUE(delete_api_key_task().ok()) << "deleting when nothing is stored must succeed";
}

TEST_F(ApiKeyStore, KeyLengthIsCountedInUtf16Units) {
  // U+1F600 takes two UTF-16 units: 639 of them plus two ASCII letters make 1280 units.
  std::string longest = "ab";
  // In UTF-8 this key is 639 * 4 + 2 = 2558 bytes, so a limit of 1280 counted in bytes would
  // wrongly refuse it.
  for (int i = 0; i < 639; ++i) longest += "\xF0\x9F\x98\x80";
  ASSERT_TRUE(store_api_key_task(longest).ok());
  EXPECT_EQ(read_api_key(), longest);

  // Both keys are 1281 units, one past the limit, reached once with surrogate pairs and once with
  // plain ASCII.
  for (const std::string& too_long : {longest + "c", std::string(1281, 'k')}) {
    auto refused = store_api_key_task(too_long);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), kTooLong);
    EXPECT_EQ(read_api_key(), longest) << "a refused key replaced the stored one";
  }
}

TEST_F(ApiKeyStore, KeyWithNulIsRefusedRatherThanCut) {
  ASSERT_TRUE(store_api_key_task("kept").ok());
  // The explicit length 5 matters: built from the literal alone, the string would end at the NUL
  // as "ab".
  EXPECT_FALSE(store_api_key_task(std::string("ab\0cd", 5)).ok());
  EXPECT_EQ(read_api_key(), "kept");
}

TEST(ApiBaseUrl, FollowsTheEnvironmentWhenItHoldsText) {
  struct Case {
    const char* value;  // null: unset
    std::string expected;
  };
  // A variable set to empty text counts as set, while bytes that are not UTF-8 give the default.
  // Slashes and spaces come back untouched.
  const Case cases[] = {
      {nullptr, kDefaultApiBase},
      {"", ""},
      {"http://127.0.0.1:9/api//", "http://127.0.0.1:9/api//"},
      {"  spaced  ", "  spaced  "},
      {"http://bad\xFF", kDefaultApiBase},
  };
  for (const auto& c : cases) {
    if (c.value == nullptr) {
      unsetenv("KESTRUNE_API_BASE");
    } else {
      setenv("KESTRUNE_API_BASE", c.value, 1);
    }
    EXPECT_EQ(api_base_url(), c.expected) << (c.value ? c.value : "(unset)");
  }
  unsetenv("KESTRUNE_API_BASE");
}

}  // namespace
}  // namespace talvora
