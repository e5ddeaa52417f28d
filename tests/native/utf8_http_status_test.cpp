/*
 * Checks that malformed UTF-8 is decoded with one replacement character per bad piece, and that
 * HTTP status codes become their text, with a placeholder for unknown codes.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/http_status.h"
#include "core/utf8.h"

namespace talvora {
namespace {

TEST(Utf8, LossyDecodingReplacesEachMaximalBadSubpart) {
  struct Case {
    std::string in;
    std::string out;
  };
  // U+FFFD, the replacement character, in UTF-8.
  const std::string r = "\xEF\xBF\xBD";
  // Some literals are split because a hex escape would swallow a following "b" or "A" as another
  // digit.
  const Case cases[] = {
      {"plain ü → 😀", "plain ü → 😀"},
      {"a\xFF"
       "b",
       "a" + r + "b"},
      {"\xE2\x82", r},  // cut three-byte form: one replacement
      {"\xE2\x82"
       "A",
       r + "A"},
      {"\xC0\xAF", r + r},                  // overlong: each byte on its own
      {"\xED\xA0\x80", r + r + r},          // surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"\xF0\x9F\x98", r},
      {"\x80\x80", r + r},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_lossy(c.in), c.out) << c.in;
    // Input is valid exactly when lossy decoding leaves it unchanged.
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << c.in;
  }
}

TEST(HttpStatus, TextIsCodeAndStandardPhrase) {
  EXPECT_EQ(http_status_text(404), "404 Not Found");
  EXPECT_EQ(http_status_text(401), "401 Unauthorized");
  EXPECT_EQ(http_status_text(500), "500 Internal Server Error");
  EXPECT_EQ(http_status_text(418), "418 I'm a teapot");
  EXPECT_EQ(http_status_text(599), "599 <unknown status code>");
  EXPECT_EQ(http_reason_phrase(599), "");
}

}  // namespace
}  // namespace talvora
