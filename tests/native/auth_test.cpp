// The account commands against the real Secret Service and a loopback account service.
#include "auth/auth.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "auth/api_key.h"
#include "support/loopback_http.h"
#include "support/peak_rss.h"
#include "support/test_shell.h"

namespace talvora {
namespace {

// Replies are compared as text, so the order of the fields and the absence of spaces are part of
// what is checked.
constexpr char kSignedOut[] = R"({"configured":false,"verified":false,"email":null})";
constexpr char kUnverified[] = R"({"configured":true,"verified":false,"email":null})";

testing::ScriptedResponse reply(int status, std::string body) {
  testing::ScriptedResponse response;
  response.status = status;
  response.body = std::move(body);
  response.headers.push_back({"Content-Type", "application/json"});
  return response;
}

// Points the account commands at a loopback server through the environment and gives them a fresh
// data folder. The stored key and the environment variable belong to the whole process or session,
// not to the fixture, so each test must start from a cleared key and remove both again.
class Account : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("TALVORA_TEST_ENV_INNER")) GTEST_SKIP() << "needs scripts/with-test-env.sh";
    // Clearing first also proves that the keyring answers, so a broken environment fails here and
    // not as a wrong reply in a test.
    ASSERT_TRUE(delete_api_key_task().ok()) << "the Secret Service is not reachable";
    ASSERT_TRUE(server_.start());
    // Trailing slashes are dropped before the path is appended.
    ::setenv("KESTRUNE_API_BASE", (server_.base_url() + "///").c_str(), 1);
    shell_ = testing::make_app_shell(dir_.path());
    app_ = AppHandle(shell_);
  }
  void TearDown() override {
    // A skipped test never reached the keyring; it must not clear a key that another test holds.
    if (!IsSkipped()) (void)delete_api_key_task();
    ::unsetenv("KESTRUNE_API_BASE");
  }

  testing::CallOutcome call(const std::string& name,
                            nlohmann::json args = nlohmann::json::object()) {
    return testing::call(app_, name, std::move(args));
  }

  // Members are destroyed in reverse order, so the fixture lets go of the app handle and the shell
  // before the folder and the server they use.
  testing::LoopbackHttpServer server_;
  testing::TempDir dir_;
  std::shared_ptr<testing::TestShell> shell_;
  AppHandle app_;
};

TEST_F(Account, NothingStored) {
  EXPECT_EQ(call("auth_status").text, kSignedOut);
  // A null key asks for the stored one to be checked. With none stored the command fails before
  // any request, which the empty request list at the end confirms.
  auto verify = call("verify_api_key", {{"apiKey", nullptr}});
  EXPECT_FALSE(verify.ok);
  EXPECT_EQ(verify.text, "No API key set");
  EXPECT_EQ(call("clear_api_key").text, kSignedOut);
  EXPECT_EQ(call("clear_api_key").text, kSignedOut);
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(Account, SetTrimsStoresAndChecksWithTheBearerHeader) {
  server_.queue_response(reply(200, R"({"email":"dev@example.com","plan":"pro"})"));
  // The key is wrapped in a space, a tab, a no-break space and a newline, so trimming has to know
  // Unicode white space and not only ASCII.
  auto set = call("set_api_key", {{"apiKey", " \t kx-123\u00a0\n"}});
  ASSERT_TRUE(set.ok) << set.text;
  EXPECT_EQ(set.text, R"({"configured":true,"verified":true,"email":"dev@example.com"})");
  EXPECT_EQ(read_api_key(), "kx-123");

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/v1/auth/me");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer kx-123");
  EXPECT_EQ(requests[0].body, "");

  EXPECT_EQ(call("clear_api_key").text, kSignedOut);
  EXPECT_EQ(read_api_key(), std::nullopt);
}

TEST_F(Account, EmptyKeyIsRefusedAndTheStoredOneStays) {
  ASSERT_TRUE(store_api_key_task("kept").ok());
  // The last entry is the ideographic space U+3000, which also has to count as blank.
  for (const char* blank : {"", "   ", "\t\r\n", "\u3000"}) {
    auto set = call("set_api_key", {{"apiKey", blank}});
    EXPECT_FALSE(set.ok);
    EXPECT_EQ(set.text, "API key cannot be empty");
  }
  EXPECT_EQ(read_api_key(), "kept");
}

struct CheckCase {
  int status;
  std::string body;
  std::string verify_reply;  // the reply or the error text of verify_api_key
  bool verified;
};

TEST_F(Account, VerifyReportsWhatTheServiceSaid) {
  // A success status alone is not enough: the body must be a JSON object whose email is text, null
  // or absent. A number, a repeated field or an array fails the decoding, even with status 200.
  const CheckCase cases[] = {
      {200, R"({"email":"a@b.c"})", R"({"configured":true,"verified":true,"email":"a@b.c"})", true},
      {200, R"({"email":null})", R"({"configured":true,"verified":true,"email":null})", true},
      {201, R"({"id":7})", R"({"configured":true,"verified":true,"email":null})", true},
      {200, "not json", "error decoding response body", false},
      {200, R"({"email":42})", "error decoding response body", false},
      {200, R"({"email":"a","email":"b"})", "error decoding response body", false},
      {200, R"(["a@b.c"])", "error decoding response body", false},
      {401, R"({"error":"bad key"})", "Auth check failed: HTTP 401 Unauthorized", false},
      {500, "", "Auth check failed: HTTP 500 Internal Server Error", false},
  };
  ASSERT_TRUE(store_api_key_task("stored-key").ok());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // Each command makes its own request, so the same reply is queued once for verify_api_key and
    // again for auth_status.
    server_.queue_response(reply(c.status, c.body));
    auto verify = call("verify_api_key", {{"apiKey", " given "}});
    EXPECT_EQ(verify.ok, c.verified);
    EXPECT_EQ(verify.text, c.verify_reply);
    // A key given only for checking is sent as it is: the two spaces after "Bearer" are the
    // separator and the key's own first character. Only set_api_key trims.
    EXPECT_EQ(server_.requests().back().header("Authorization"), "Bearer  given ");

    server_.queue_response(reply(c.status, c.body));
    auto status = call("auth_status");
    // auth_status turns each failure in the table into an unverified account, where verify_api_key
    // hands back the error text.
    EXPECT_EQ(status.text, c.verified ? c.verify_reply : kUnverified);
    EXPECT_EQ(server_.requests().back().header("Authorization"), "Bearer stored-key");
  }
  EXPECT_EQ(read_api_key(), "stored-key") << "a checked key is never stored";
}

TEST_F(Account, UnreachableServiceLeavesTheKeyStoredButUnverified) {
  const std::string base = server_.base_url();
  server_.stop();
  // The key is stored although the check cannot be made, so a user who is offline does not lose
  // what was typed.
  auto set = call("set_api_key", {{"apiKey", "offline-key"}});
  EXPECT_EQ(set.text, kUnverified);
  EXPECT_EQ(read_api_key(), "offline-key");
  auto verify = call("verify_api_key");
  EXPECT_FALSE(verify.ok);
  // The address has a single slash before the path although the variable ends in three, which
  // shows the trimming.
  EXPECT_EQ(verify.text, "error sending request for url (" + base + "/v1/auth/me)");
}

TEST_F(Account, UnusableBaseAddressFailsTheCheck) {
  ::setenv("KESTRUNE_API_BASE", "", 1);
  // An empty base leaves only a path, from which no request can be built, so the error comes
  // before any connection.
  auto verify = call("verify_api_key", {{"apiKey", "k"}});
  EXPECT_FALSE(verify.ok);
  EXPECT_EQ(verify.text, "builder error");
}

TEST_F(Account, OpenLoginRepliesTheSignInAddress) {
  EXPECT_EQ(call("open_login").text, R"("https://kestrune.com/login?from=talvora")");
  // The command only returns the address; it performs no window operation itself.
  EXPECT_TRUE(shell_->window_ops().empty());
}

// The check gives up on a service that answers after its time-out, and a success whose body is
// cut is not taken for a verified key.
TEST_F(Account, LateOrCutRepliesFailTheCheck) {
  using namespace std::chrono_literals;
  auto late = reply(200, R"({"email":"late@b.c"})");
  late.delay_before_head = 3s;
  auto cut = reply(200, R"({"email":"cut@b.c"})");
  // The body is 19 bytes long, so the connection closes in the middle of it, after a head that
  // already announced success.
  cut.close_after_bytes = 6;
  const std::string address = server_.base_url() + "/v1/auth/me";
  struct Case {
    testing::ScriptedResponse response;
    std::string error;
  };
  const HttpTimeouts short_check{1s, 1s, 0s};
  for (const auto& c : {Case{late, "error sending request for url (" + address + ")"},
                        Case{cut, "error reading a body from connection"}}) {
    server_.queue_response(c.response);
    const auto started = std::chrono::steady_clock::now();
    auto checked = verify_key("k", short_check);
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(checked.error(), c.error);
    // The bound lies under the 3 s delay of the late reply, so passing it means the check gave up
    // and did not wait for the answer.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2900ms);
  }
  // Through the command, with the stored key: unverified, never an error.
  ASSERT_TRUE(store_api_key_task("stored").ok());
  server_.queue_response(cut);
  EXPECT_EQ(call("auth_status").text, kUnverified);
}

// Another host never saw the key, so its answer says nothing about the account: a redirect is
// not followed and leaves the key unverified.
TEST_F(Account, RedirectToAnotherHostIsNotVerified) {
  testing::LoopbackHttpServer elsewhere;
  ASSERT_TRUE(elsewhere.start());
  // The other server would confirm the account if asked, so following the redirect would show up
  // as a verified key and as a recorded request.
  elsewhere.set_default_response(reply(200, R"({"email":"someone@else.example"})"));
  auto moved = reply(302, "");
  moved.headers.push_back({"Location", elsewhere.base_url() + "/v1/auth/me"});
  // Set as the default and not queued, because two checks follow and both must meet the redirect.
  server_.set_default_response(moved);

  auto verify = call("verify_api_key", {{"apiKey", "k"}});
  EXPECT_FALSE(verify.ok);
  EXPECT_EQ(verify.text, "Auth check failed: HTTP 302 Found");
  ASSERT_TRUE(store_api_key_task("stored").ok());
  EXPECT_EQ(call("auth_status").text, kUnverified);
  EXPECT_TRUE(elsewhere.requests().empty());
}

TEST_F(Account, OversizedReplyFailsWithFlatMemory) {
  auto huge = reply(200, R"({"email":")");
  // The reply is 300 MiB inside an unfinished JSON string. Reading must stop at the 64 KiB limit,
  // since collecting the body before measuring it would show in the peak memory.
  huge.filler_bytes = std::size_t{300} << 20;
  huge.chunk_size = 256 * 1024;
  server_.queue_response(huge);
  // The peak only ever rises, so it is reset first; otherwise an earlier, larger peak could hide
  // the growth measured here.
  ASSERT_TRUE(testing::reset_peak_rss());
  const auto before = testing::peak_rss_bytes();
  auto verify = call("verify_api_key", {{"apiKey", "k"}});
  const auto grown = testing::peak_rss_growth_since(before);
  EXPECT_FALSE(verify.ok);
  EXPECT_EQ(verify.text, "Auth check failed: reply larger than 64 KiB");
  // The memory bound is checked only where the constant says the figure reflects the code; the
  // error text is checked either way.
  if (testing::kPeakRssMeasuresTheCode) {
    EXPECT_LT(grown, 64u << 20) << "peak resident memory grew by " << (grown >> 20) << " MiB";
  }
}

}  // namespace
}  // namespace talvora
