/*
 * Runs transcribe_cloud against a scripted HTTP server on loopback and checks both directions: the
 * form that is uploaded, and the result or error text that each reply, failure or delay turns
 * into. The fixture stores a key in the keyring and points the client at the server through an
 * environment variable, both shared state that TearDown clears again. A test first queues its
 * reply, then sends, then looks at the result or at the requests the server recorded. Recorded
 * bodies are taken apart by a small form parser here, so the upload is checked by code other than
 * the client's own. The timing tests pass short CloudLimits to end within seconds.
 */
#include "engine_cloud/engine_cloud.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "auth/api_key.h"
#include "support/loopback_http.h"
#include "support/peak_rss.h"

namespace talvora {
namespace {

using testing::LoopbackHttpServer;
using testing::ScriptedResponse;

constexpr char kKey[] = "tk_live_0123456789";
// The one text expected for every successful reply whose body cannot be decoded, whatever is wrong
// with it.
constexpr char kDecodeError[] = "error decoding response body";

struct FormPart {
  std::string name;
  // Empty optionals mean that the part's head did not carry the parameter or header, which is how
  // a plain field is told from a file.
  std::optional<std::string> filename;
  std::optional<std::string> content_type;
  std::string content;
};

std::optional<std::string> quoted_parameter(const std::string& headers, const std::string& key) {
  // The leading "; " keeps a search for name from matching inside filename: in form-data;
  // name="audio"; filename="audio.wav" the marker for name occurs once.
  const std::string marker = "; " + key + "=\"";
  const auto start = headers.find(marker);
  if (start == std::string::npos) return std::nullopt;
  const auto value_start = start + marker.size();
  return headers.substr(value_start, headers.find('"', value_start) - value_start);
}

// Splits a multipart/form-data body (RFC 7578) into its parts.
std::vector<FormPart> parse_form(const std::string& content_type, const std::string& body) {
  const std::string boundary_key = "boundary=";
  const auto at = content_type.find(boundary_key);
  if (at == std::string::npos) return {};
  // Takes everything after boundary= as it stands, so the boundary must be unquoted and the last
  // parameter of the header.
  const std::string delimiter = "--" + content_type.substr(at + boundary_key.size());
  std::vector<FormPart> parts;
  std::size_t position = body.find(delimiter);
  while (position != std::string::npos) {
    position += delimiter.size();
    // The closing delimiter is followed by two more dashes, where an ordinary one is followed by a
    // line break and another part.
    if (body.compare(position, 2, "--") == 0) break;
    position += 2;  // CRLF after the delimiter
    const auto head_end = body.find("\r\n\r\n", position);
    const std::string head = body.substr(position, head_end - position);
    // The CRLF in front of a delimiter belongs to the delimiter, not to the content. Searching for
    // both together lets the content hold line breaks of its own, such as the pair at the end of
    // sample_wav.
    const auto next = body.find("\r\n" + delimiter, head_end + 4);
    FormPart part;
    part.name = quoted_parameter(head, "name").value_or("");
    part.filename = quoted_parameter(head, "filename");
    if (const auto type_at = head.find("Content-Type: "); type_at != std::string::npos) {
      // 14 is the length of "Content-Type: ". The head was cut before its final CRLF, so for the
      // last header find returns npos; the count is then huge and substr stops at the end of the
      // head.
      part.content_type = head.substr(type_at + 14, head.find("\r\n", type_at) - type_at - 14);
    }
    part.content = body.substr(head_end + 4, next - head_end - 4);
    parts.push_back(std::move(part));
    // Steps over the CRLF so that position is on a delimiter again, as it was before the first
    // pass; npos is passed on unchanged because adding 2 would wrap it to a small offset.
    position = next == std::string::npos ? next : next + 2;
  }
  return parts;
}

std::vector<std::uint8_t> sample_wav() {
  // Header-like bytes plus every byte value, so binary content must arrive unchanged.
  std::vector<std::uint8_t> bytes = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<std::uint8_t>(i));
  // The data ends with the same two bytes that come before a multipart delimiter, so trimming line
  // ends on the way would be noticed.
  bytes.push_back('\r');
  bytes.push_back('\n');
  return bytes;
}

ScriptedResponse reply(int status, std::string body) {
  ScriptedResponse response;
  response.status = status;
  response.body = std::move(body);
  response.headers.push_back({"Content-Type", "application/json"});
  return response;
}

// Against the real keyring of the test environment and an HTTP server on loopback.
class CloudEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp leaves out the test body, but googletest still calls TearDown, which is
    // why that method asks whether the test was skipped.
    if (std::getenv("TALVORA_TEST_ENV_INNER") == nullptr) {
      GTEST_SKIP() << "needs the keyring: run inside scripts/with-test-env.sh";
    }
    ASSERT_TRUE(server_.start());
    set_base(server_.base_url());
    auto stored = store_api_key_task(kKey);
    ASSERT_TRUE(stored.ok()) << "keyring not reachable: " << stored.error();
  }
  void TearDown() override {
    // A skipped test never reached the keyring; it must not clear a key that another test holds.
    if (!IsSkipped()) static_cast<void>(delete_api_key_task());
    // The variable belongs to the whole process, so it is removed to keep this server's address
    // from reaching later tests.
    unsetenv("KESTRUNE_API_BASE");
  }
  // The final 1 lets setenv overwrite, which the tests need that change the address after SetUp
  // has already set it.
  static void set_base(const std::string& base) { setenv("KESTRUNE_API_BASE", base.c_str(), 1); }

  // Uses the client's default limits; tests that need shorter ones call transcribe_cloud
  // themselves.
  Result<CloudResponse> send(const std::string& language = "auto") {
    return transcribe_cloud(sample_wav(), language);
  }

  LoopbackHttpServer server_;
};

TEST_F(CloudEngine, PostsTheRecordingAsAFormWithTheBearerKey) {
  // The member extra is unknown to the client and holds an array, so it also shows that unknown
  // values are passed over, not refused.
  server_.queue_response(
      reply(200, R"({"text":"hello","language":"en","duration_ms":1234,"extra":[1,2]})"));
  auto result = send("auto");
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->text, "hello");
  EXPECT_EQ(result->language, "en");
  EXPECT_EQ(result->duration_ms, 1234);

  const auto requests = server_.requests();
  // Fatal, because the next line indexes the first request.
  ASSERT_EQ(requests.size(), 1u);
  const auto& request = requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/v1/voice/transcribe");
  // header yields an optional, which equals a plain string just when it holds that string, so a
  // missing header fails here as well.
  EXPECT_EQ(request.header("Authorization"), std::string("Bearer ") + kKey);
  const auto content_type = request.header("Content-Type").value_or("");
  ASSERT_EQ(content_type.rfind("multipart/form-data; boundary=", 0), 0u) << content_type;

  const auto parts = parse_form(content_type, request.body);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].name, "audio");
  EXPECT_EQ(parts[0].filename, "audio.wav");
  EXPECT_EQ(parts[0].content_type, "audio/wav");
  const auto wav = sample_wav();
  // Compared as whole strings with explicit lengths, so the zero bytes in the sample count like
  // any others.
  EXPECT_EQ(parts[0].content, std::string(wav.begin(), wav.end()));
  EXPECT_EQ(parts[1].name, "source");
  EXPECT_EQ(parts[1].filename, std::nullopt);
  EXPECT_EQ(parts[1].content, "talvora");
}

TEST_F(CloudEngine, SendsTheLanguageUnlessItIsExactlyAuto) {
  struct Case {
    std::string language;
    bool sent;
  };
  // "Auto" is expected in the form: the comparison is case-sensitive, and nothing but the exact
  // word leaves the part out.
  for (const Case& c :
       {Case{"de", true}, Case{"", true}, Case{"Auto", true}, Case{"auto", false}}) {
    server_.queue_response(reply(200, R"({"text":"x"})"));
    ASSERT_TRUE(send(c.language).ok()) << c.language;
    // The server keeps adding to its list through the loop, so the request of this round is the
    // last one.
    const auto request = server_.requests().back();
    const auto parts = parse_form(request.header("Content-Type").value_or(""), request.body);
    std::vector<std::string> names;
    for (const auto& part : parts) names.push_back(part.name);
    if (!c.sent) {
      EXPECT_EQ(names, (std::vector<std::string>{"audio", "source"}));
      continue;
    }
    // The order is checked too: language sits between audio and source. It is fatal because
    // parts[1] is read next.
    ASSERT_EQ(names, (std::vector<std::string>{"audio", "language", "source"})) << c.language;
    EXPECT_EQ(parts[1].content, c.language);
    EXPECT_EQ(parts[1].filename, std::nullopt);
    EXPECT_EQ(parts[1].content_type, std::nullopt);
  }
}

TEST_F(CloudEngine, DropsEveryTrailingSlashOfTheBase) {
  // Joined as it stands, this base would give the target ////v1/voice/transcribe, with four
  // slashes in front.
  set_base(server_.base_url() + "///");
  server_.queue_response(reply(200, R"({"text":"x"})"));
  ASSERT_TRUE(send().ok());
  EXPECT_EQ(server_.requests().at(0).target, "/v1/voice/transcribe");
}

TEST_F(CloudEngine, DecodesTheReplyStrictly) {
  struct Case {
    // Turned into a std::string by the call to reply, so a body ends at its first zero byte and
    // cannot contain one.
    const char* body;
    std::optional<std::string> text;  // none: the body must be refused
    std::optional<std::string> language = std::nullopt;
    std::optional<std::int64_t> duration = std::nullopt;
  };
  // 64 levels in all (the object and 63 arrays) are read; one more is refused unbuilt.
  const auto nested = [](int arrays) {
    return R"({"text":"a","extra":)" + std::string(arrays, '[') + std::string(arrays, ']') + "}";
  };
  // The cases keep bare pointers from c_str, so both strings need names that live until the loop
  // is over.
  const std::string deepest = nested(63);
  const std::string too_deep = nested(64);
  // An array is read by position as text, language and duration, and needs one to three elements:
  // none or four are refused. A repeated known key is refused, a repeated unknown one is not. The
  // duration must be written as an integer within 64 signed bits, so 9223372036854775807 passes,
  // one more fails, and 1e3 fails although its value is whole. White space around the document is
  // fine, but a byte order mark or trailing text is not.
  const std::vector<Case> cases = {
      {R"({"text":"hello","language":null})", "hello"},
      {deepest.c_str(), "a"},
      {too_deep.c_str(), std::nullopt},
      {" \r\n\t{\"text\":\"a\",\"duration_ms\":-5} \n", "a", std::nullopt, -5},
      {R"({"text":"a","duration_ms":9223372036854775807})", "a", std::nullopt, INT64_MAX},
      {R"({"extra":1,"extra":2,"text":"a"})", "a"},
      {R"(["hi"])", "hi"},
      {R"(["hi","en"])", "hi", "en"},
      {R"(["hi",null,7])", "hi", std::nullopt, 7},
      {R"({"language":"en"})", std::nullopt},
      {R"({"text":"a","text":"b"})", std::nullopt},
      {R"({"text":"hi","duration_ms":1.5})", std::nullopt},
      {R"({"text":"hi","duration_ms":1e3})", std::nullopt},
      {R"({"text":"hi","duration_ms":9223372036854775808})", std::nullopt},
      {R"({"text":null})", std::nullopt},
      {R"({"text":"a","language":5})", std::nullopt},
      {R"({"text":"a"} x)", std::nullopt},
      {"\xEF\xBB\xBF{\"text\":\"a\"}", std::nullopt},
      {R"([])", std::nullopt},
      {R"(["a","en",1,2])", std::nullopt},
      {R"("hello")", std::nullopt},
      {"null", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    server_.queue_response(reply(200, c.body));
    auto result = send();
    if (!c.text) {
      ASSERT_FALSE(result.ok()) << c.body;
      EXPECT_EQ(result.error(), kDecodeError) << c.body;
      continue;
    }
    ASSERT_TRUE(result.ok()) << c.body << ": " << result.error();
    EXPECT_EQ(result->text, *c.text) << c.body;
    EXPECT_EQ(result->language, c.language) << c.body;
    EXPECT_EQ(result->duration_ms, c.duration) << c.body;
  }
  // 204 is a success status without a body, so the failure has to come from decoding and not from
  // the status check.
  server_.queue_response(reply(204, ""));
  auto no_content = send();
  ASSERT_FALSE(no_content.ok());
  EXPECT_EQ(no_content.error(), kDecodeError);
}

TEST_F(CloudEngine, ChunkedSlowReplyIsReadWhole) {
  ScriptedResponse slow = reply(200, R"({"text":"slowly but surely","language":"en"})");
  slow.chunked = true;
  // The 44 bytes of the body make nine chunks of at most 5 bytes, so keys and values arrive split
  // and have to be joined before decoding.
  slow.chunk_size = 5;
  slow.delay_per_chunk = std::chrono::milliseconds(20);
  server_.queue_response(slow);
  auto result = send();
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->text, "slowly but surely");
}

TEST_F(CloudEngine, OtherStatusesFailWithStatusReasonAndBody) {
  ScriptedResponse cut = reply(500, "this body never arrives whole");
  // The connection closes inside the error body. The status is still reported, and the four bytes
  // that did arrive are left out of the text.
  cut.close_after_bytes = 4;
  ScriptedResponse redirect = reply(302, "");
  // Points back to this same server, so a client that followed it would add a request to the count
  // checked at the end.
  redirect.headers.push_back({"Location", server_.base_url() + "/elsewhere"});
  struct Case {
    ScriptedResponse response;
    std::string error;
  };
  // The lone byte FF is not valid UTF-8 and comes out as U+FFFD, the bytes EF BF BD. 599 has no
  // standard reason phrase, so a fixed placeholder stands in its place.
  const std::vector<Case> cases = {
      {reply(401, "abc"), "Cloud transcribe failed: HTTP 401 Unauthorized: abc"},
      {cut, "Cloud transcribe failed: HTTP 500 Internal Server Error: "},
      {reply(404, "bad \xFF byte"),
       "Cloud transcribe failed: HTTP 404 Not Found: bad \xEF\xBF\xBD byte"},
      {reply(599, "?"), "Cloud transcribe failed: HTTP 599 <unknown status code>: ?"},
      {redirect, "Cloud transcribe failed: HTTP 302 Found: "},
  };
  for (const auto& c : cases) {
    server_.queue_response(c.response);
    auto result = send();
    ASSERT_FALSE(result.ok()) << c.error;
    EXPECT_EQ(result.error(), c.error);
  }
  EXPECT_EQ(server_.requests().size(), cases.size()) << "a redirect was followed";
}

// Under a success status the body is the result itself, so a cut one is reported as a read error;
// under an error status the same cut merely leaves the body out of the message.
TEST_F(CloudEngine, SuccessWhoseBodyIsCutFailsWithTheReadError) {
  ScriptedResponse cut = reply(200, R"({"text":"never complete"})");
  cut.close_after_bytes = 5;
  server_.queue_response(cut);
  auto result = send();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "error reading a body from connection");
}

TEST_F(CloudEngine, NothingIsSentWithoutAUsableKey) {
  // Takes away the key that SetUp stored, so that the client finds none.
  ASSERT_TRUE(delete_api_key_task().ok());
  auto no_key = send();
  ASSERT_FALSE(no_key.ok());
  EXPECT_EQ(no_key.error(),
            "Sign in to Kestrune to use cloud transcription. Settings → Account → Sign in.");

  // Storing these keys succeeds and the refusal comes at sending. A line break inside a header
  // value would begin a new header, as the first key shows; a tab is refused as well.
  for (const char* key : {"abc\r\nX-Injected: 1", "abc\ndef", "tab\there"}) {
    ASSERT_TRUE(store_api_key_task(key).ok());
    auto refused = send();
    ASSERT_FALSE(refused.ok()) << key;
    EXPECT_EQ(refused.error(), kUnsendableApiKey);
  }
  // Covers the whole test: neither the missing key nor the three refused ones led to a request.
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(CloudEngine, UnreachableOrUnusableAddressesFail) {
  // Starting and stopping a second server yields a well-formed address on which nothing listens
  // any more.
  LoopbackHttpServer closed;
  ASSERT_TRUE(closed.start());
  const std::string closed_base = closed.base_url();
  closed.stop();
  // The added slash must be gone from the address in the error text too.
  set_base(closed_base + "/");
  auto refused = send();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(),
            "error sending request for url (" + closed_base + "/v1/voice/transcribe)");

  // These fail while the request is being built, before any connection is tried, hence a different
  // text from that of a refused connection.
  for (const char* base : {"", "///", "not an address", "ftp://127.0.0.1"}) {
    set_base(base);
    auto result = send();
    ASSERT_FALSE(result.ok()) << base;
    EXPECT_EQ(result.error(), "builder error") << base;
  }
}

// A service that takes the upload and then says nothing ends the dictation with the client's
// text instead of holding it; so does a reply that stops half-way.
TEST_F(CloudEngine, SilentServiceEndsAtTheStallLimit) {
  using namespace std::chrono_literals;
  ScriptedResponse silent = reply(200, R"({"text":"too late"})");
  silent.delay_before_head = 3s;
  ScriptedResponse stalled = reply(200, R"({"text":"never complete"})");
  // The 25 bytes of the body go out as chunks of 16 and 9, with pauses three times as long as the
  // stall limit used below.
  stalled.chunk_size = 16;
  stalled.delay_per_chunk = 3s;
  const std::string address = server_.base_url() + "/v1/voice/transcribe";
  struct Case {
    ScriptedResponse response;
    std::string error;
  };
  // The text depends on the phase: silence before the head counts as a failed request, silence
  // after it as a failed read of the body.
  for (const auto& c : {Case{silent, "error sending request for url (" + address + ")"},
                        Case{stalled, "error reading a body from connection"}}) {
    server_.queue_response(c.response);
    const auto started = std::chrono::steady_clock::now();
    auto result = transcribe_cloud(sample_wav(), "auto", CloudLimits{.stall = 1s});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.error);
    // The server pauses for 3 s, so ending before that shows that the client gave up by itself and
    // did not wait for the next bytes.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2900ms) << "waited for the reply";
  }
}

// Replies far past what they can hold end at their bound: memory stays flat and an error body is
// cut to a notice the user can read.
TEST_F(CloudEngine, OversizedRepliesStopAtTheirBound) {
  ScriptedResponse huge = reply(200, R"({"text":")");
  // 1 GiB of filler inside an unfinished JSON string, against a limit of 512 KiB for the reply.
  huge.filler_bytes = std::size_t{1} << 30;
  huge.chunk_size = 256 * 1024;
  ScriptedResponse error_page = reply(500, "<html>");
  error_page.filler_bytes = 10 * 1024 * 1024;
  error_page.filler = '\xC3';  // a lead byte each: every one is replaced on the way to the text
  struct Case {
    ScriptedResponse response;
    std::string error;
  };
  // 6 + 83 * 3 bytes: the last whole character within 256 bytes.
  std::string shown = "<html>";
  // U+FFFD takes three bytes in UTF-8, so 83 of them end at byte 255; one more would end at 258,
  // past the bound of 256.
  for (int i = 0; i < 83; ++i) shown += "\uFFFD";
  const std::vector<Case> cases = {
      {huge, "Cloud transcribe failed: reply larger than 512 KiB"},
      {error_page, "Cloud transcribe failed: HTTP 500 Internal Server Error: " + shown + "\u2026"},
  };
  for (const auto& c : cases) {
    server_.queue_response(c.response);
    // Reset in each round, before the baseline is read, or the peak of the first reply could hide
    // growth in the second.
    ASSERT_TRUE(testing::reset_peak_rss());
    const auto before = testing::peak_rss_bytes();
    auto result = send();
    const auto grown = testing::peak_rss_growth_since(before);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.error);
    // The longer text has 57 bytes up to the body, 255 of the body and 3 for the ellipsis, 315 in
    // all.
    EXPECT_LT(result.error().size(), 400u);
    // Where the figure does not reflect the code under test the bound is not checked, but the
    // error texts still are.
    if (testing::kPeakRssMeasuresTheCode) {
      EXPECT_LT(grown, 64u << 20) << "peak resident memory grew by " << (grown >> 20) << " MiB";
    }
  }
}

// A long dictation over a slow uplink: three minutes of capture (5,760,000 bytes of WAV) going up
// at 8 KB/s take twelve minutes, and must not be cut off while the upload keeps moving; an upload
// that stops moving ends at the stall limit, saying so. Sizes and limits here are a hundredth of
// the real ones (the rate is the real one), so the upload takes 7.2 s against limits of 3 s.
TEST_F(CloudEngine, SlowUploadIsBoundByItsProgressAndTheReplyByTheDeadline) {
  using namespace std::chrono_literals;
  std::vector<std::uint8_t> recording = sample_wav();
  // 57,600 bytes at 8,000 a second take 7.2 s, more than twice either limit, so a limit on the
  // upload as a whole would end it early.
  recording.resize(57'600, 0x5A);
  const CloudLimits limits{.stall = 3s, .reply_deadline = 3s};
  struct Case {
    const char* name;
    testing::RequestPace pace;
    std::optional<std::string> error;  // none: the transcript arrives
    std::chrono::milliseconds at_least, below;
  };
  // The first case may not finish before 6.5 s, which shows that the upload really was slowed. In
  // the second the server stops after 16,384 bytes, about 2 s in, and the stall limit adds 3 s:
  // roughly 5 s, inside the range of 3 to 9 s.
  const Case cases[] = {
      {"reads slowly", {.bytes_per_second = 8'000}, std::nullopt, 6500ms, 12s},
      {"stops reading",
       {.bytes_per_second = 8'000, .stop_after = 16'384},
       "Cloud transcribe failed: upload stalled, nothing sent for 3 s",
       3s,
       9s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The pace belongs to the server that both cases share, so it is set anew before each upload.
    server_.set_request_pace(c.pace);
    server_.queue_response(reply(200, R"({"text":"three minutes of speech"})"));
    const auto started = std::chrono::steady_clock::now();
    auto result = transcribe_cloud(recording, "auto", limits);
    const auto took = std::chrono::steady_clock::now() - started;
    if (c.error) {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), *c.error);
    } else {
      ASSERT_TRUE(result.ok()) << result.error();
      EXPECT_EQ(result.value().text, "three minutes of speech");
    }
    EXPECT_GE(took, c.at_least);
    EXPECT_LT(took, c.below);
  }
}

// One byte every second keeps the stall watch quiet; the deadline of the reply still ends it.
TEST_F(CloudEngine, DrippingReplyEndsAtTheDeadline) {
  using namespace std::chrono_literals;
  ScriptedResponse drip = reply(200, R"({"text":"one byte at a time, for ever and ever"})");
  // The 48 bytes of the body would take about 48 s to arrive one at a time.
  drip.chunk_size = 1;
  drip.delay_per_chunk = 1s;
  server_.queue_response(drip);
  // The stall limit is longer than the gaps of 1 s and the deadline is shorter than the whole
  // reply, so the deadline alone can end the call.
  const CloudLimits limits{.stall = 3s, .reply_deadline = 2s};
  const auto started = std::chrono::steady_clock::now();
  auto result = transcribe_cloud(sample_wav(), "auto", limits);
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Cloud transcribe failed: no reply within 2 s after the upload");
  // The lower bound shows that the reply was given its full time, the upper one that arriving
  // bytes did not extend it.
  EXPECT_GE(took, 2s);
  EXPECT_LT(took, 4s);
}

}  // namespace
}  // namespace talvora
