// Serving page requests from the embedded files that the page build produced.
#include "config/page_server.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace talvora {
namespace {

// Checks how a request address is turned into a file from a table of brotli-compressed page files,
// and what is answered when that fails. Requests go through serve_page, and the expected bytes are
// read from the same table by key, so the successful cases test the choice of file and not its
// wording. One fixture uses the table the page build embedded; the other compresses small texts
// itself, so that a test can leave out the index or damage a stream.
std::string text_of(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Gives the first match in list order. Without a match the failure is recorded here, because the
// empty key returned would be found in any text and a caller's search for it would pass.
std::string key_starting_with(const EmbeddedAssets& assets, std::string_view prefix) {
  for (const PageFile& file : assets.list()) {
    if (file.key.substr(0, prefix.size()) == prefix) return std::string(file.key);
  }
  ADD_FAILURE() << "no page file starts with " << prefix;
  return {};
}

class EmbeddedPages : public ::testing::Test {
 protected:
  EmbeddedAssets assets{embedded_page_files(), embedded_script_hashes()};
  // value() throws when the key has no readable file, so a missing file fails the test instead of
  // being compared as empty text.
  std::string decoded(std::string_view key) { return text_of(assets.get(key).value()); }
};

TEST_F(EmbeddedPages, HoldTheSixFilesOfTheTwoPages) {
  EXPECT_EQ(assets.list().size(), 6u);
  EXPECT_NE(decoded("/index.html").find("<div id=\"root\"></div>"), std::string::npos);
  EXPECT_NE(decoded("/overlay.html").find("<div id=\"overlay-root\"></div>"), std::string::npos);
  // Both documents load the same shared chunk and stylesheet.
  for (const char* page : {"/index.html", "/overlay.html"}) {
    EXPECT_NE(decoded(page).find(key_starting_with(assets, "/assets/styles-")), std::string::npos)
        << page;
  }
  // An empty list would let the loop below pass without checking a digest, so the count is
  // asserted first.
  ASSERT_EQ(assets.csp_hashes("/index.html").size(), 3u);
  for (const std::string& digest : assets.csp_hashes("/index.html")) {
    // A SHA-256 digest is 32 bytes, which is 44 characters in base64; with the 8 of 'sha256- and
    // the closing quote that makes 53.
    EXPECT_EQ(digest.size(), 53u) << digest;
    EXPECT_EQ(digest.substr(0, 8), "'sha256-");
  }
}

struct PathCase {
  // Becomes the end of the test's name, so it must be unique among the rows and hold only letters,
  // digits and underscores.
  const char* name;
  std::string uri;     // "{main}": the main script's key without its leading "/"; "{main%}": the
                       // same with its hyphen written as a percent-escape; "{main\\}": with a
                       // backslash for its slash
  std::string serves;  // key of the file whose bytes come back
  const char* mime;
};

// EmbeddedPages is already a Test, so only the parameter interface is added; TestWithParam would
// bring in a second Test base.
class PageRequests : public EmbeddedPages, public ::testing::WithParamInterface<PathCase> {};

// Replaces the first occurrence only and returns a text without the placeholder unchanged, so the
// calls can be nested for every row.
std::string expand(std::string text, std::string_view placeholder, const std::string& value) {
  const std::size_t at = text.find(placeholder);
  if (at != std::string::npos) text.replace(at, placeholder.size(), value);
  return text;
}

TEST_P(PageRequests, ServeTheRightFile) {
  const PathCase& c = GetParam();
  const std::string main_script = key_starting_with(assets, "/assets/main-").substr(1);
  std::string escaped = main_script;
  // The first hyphen is the one that ends the searched prefix: assets/main-X becomes
  // assets/main%2DX.
  escaped.replace(escaped.find('-'), 1, "%2D");
  std::string backslashed = main_script;
  backslashed.replace(backslashed.find('/'), 1, "\\");
  // The closing brace is part of each placeholder, so "{main}" does not match inside "{main%}" and
  // the order of the calls does not matter.
  const std::string uri = expand(expand(expand(c.uri, "{main}", main_script), "{main%}", escaped),
                                 "{main\\}", backslashed);
  const std::string serves = expand(c.serves, "{main}", main_script);
  ServedPage page = serve_page(assets, uri);
  EXPECT_EQ(page.status, 200) << uri;
  EXPECT_EQ(page.mime_type, c.mime) << uri;
  EXPECT_EQ(text_of(page.body), decoded(serves)) << uri;
}

// A path that names no file, such as history/42, is still answered with status 200 and the main
// page.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, PageRequests,
    ::testing::Values(
        PathCase{"Root", "talvora://localhost/", "/index.html", "text/html"},
        PathCase{"BareOrigin", "talvora://localhost", "/index.html", "text/html"},
        PathCase{"OverlayWithoutExtension", "talvora://localhost/overlay", "/overlay.html",
                 "text/html"},
        PathCase{"QueryAndFragment", "talvora://localhost/index.html?x=1#top", "/index.html",
                 "text/html"},
        PathCase{"TrailingSlash", "talvora://localhost/index.html/", "/index.html", "text/html"},
        PathCase{"ScriptByKey", "talvora://localhost/{main}", "/{main}", "text/javascript"},
        PathCase{"PercentEscapedHyphen", "talvora://localhost/{main%}", "/{main}",
                 "text/javascript"},
        PathCase{"BackslashSeparates", "talvora://localhost/{main\\}", "/{main}",
                 "text/javascript"},
        PathCase{"UnknownPathFallsBackToMain", "talvora://localhost/history/42", "/index.html",
                 "text/html"}),
    [](const auto& info) { return std::string(info.param.name); });

std::vector<std::uint8_t> brotli(std::string_view text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()));
  // Holds the buffer's capacity going in and the number of bytes written coming out, to which the
  // buffer is then cut.
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                                    text.size(), reinterpret_cast<const std::uint8_t*>(text.data()),
                                    &size, out.data()));
  out.resize(size);
  return out;
}

// A small table of our own, for the failures that the real build cannot show.
class HandMadeTable : public ::testing::Test {
 protected:
  // As fixture members these streams outlive the tables that the test bodies build from them.
  std::vector<std::uint8_t> styles = brotli("body{}");
  std::vector<std::uint8_t> index = brotli("<p>main</p>");
  std::vector<std::uint8_t> garbage{0x1b, 0xff, 0xff, 0xff, 0x00, 0x12};
};

TEST_F(HandMadeTable, WithoutIndexAnUnknownPathFailsWith500) {
  EmbeddedAssets assets({{"/styles.css", styles}}, {});
  ServedPage page = serve_page(assets, "talvora://localhost/nothing/here?q");
  EXPECT_EQ(page.status, 500);
  EXPECT_EQ(page.mime_type, "text/plain");
  // The message gives the path without its leading slash and query; a request for the root is
  // reported as index.html.
  EXPECT_EQ(text_of(page.body), "asset not found: nothing/here");
  EXPECT_EQ(text_of(serve_page(assets, "talvora://localhost/").body),
            "asset not found: index.html");
}

TEST_F(HandMadeTable, UndecodableStreamCountsAsAbsent) {
  EmbeddedAssets assets({{"/broken.js", garbage}, {"/index.html", index}}, {});
  EXPECT_FALSE(assets.get("/broken.js").has_value());
  ServedPage page = serve_page(assets, "talvora://localhost/broken.js");
  // The broken script is answered by the fallback to the index, hence status 200 and the HTML
  // type.
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.mime_type, "text/html");
  EXPECT_EQ(text_of(page.body), "<p>main</p>");
}

TEST_F(HandMadeTable, TruncatedStreamCountsAsAbsent) {
  // The stream begins correctly but stops two bytes early, so decoding has to reach the stream's
  // end to count.
  std::vector<std::uint8_t> cut(index.begin(), index.end() - 2);
  EmbeddedAssets assets({{"/index.html", cut}}, {});
  EXPECT_FALSE(assets.get("/index.html").has_value());
  // The fallback is the damaged file itself, so nothing is left to serve.
  EXPECT_EQ(serve_page(assets, "talvora://localhost/").status, 500);
}

}  // namespace
}  // namespace talvora
