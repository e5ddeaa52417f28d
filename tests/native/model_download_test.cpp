// Model downloads from a loopback server into a real models folder.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "models/download.h"
#include "support/loopback_http.h"
#include "support/test_models.h"
#include "support/test_shell.h"

namespace talvora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Seven shares no factor with 26, so the text runs through the whole alphabet before it repeats:
// a, h, o, v, then 28 % 26 = 2 gives c. Tests use it for bodies that must not end up installed.
std::string pattern_body(std::size_t size) {
  std::string body(size, '\0');
  for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + (i * 7) % 26);
  return body;
}

// A file the local engine can load (~8 MB): only such a file is installed.
const std::string& model_body() {
  // Built on the first call and kept for the whole run, so the tests share one copy and the
  // returned reference stays valid.
  static const std::string body = [] {
    std::ostringstream out;
    testing::write_test_model(out, testing::ModelKind::TinySilent);
    return out.str();
  }();
  return body;
}

// Only the start of the message is fixed here; the model check's own reason follows it, so tests
// compare the prefix alone.
constexpr char kNotAModel[] = "download failed: not a model file: ";

// Each test gets its own server, temporary folder and shell, so queued responses, files and
// recorded events do not leak from one test into another.
class ModelDownload : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so no test goes on without a server.
  void SetUp() override {
    ASSERT_TRUE(server_.start());
    shell_ = testing::make_app_shell(dir_.path() / "data");
    app_ = AppHandle(shell_);
  }

  // The fixture does not create this folder. Tests that plant a file in it create it first, and
  // the unknown-name test relies on its absence.
  fs::path models() const { return dir_.path() / "data" / "models"; }
  fs::path file(const std::string& name) const { return models() / name; }
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }

  // Blocks until the download has ended, and points it at the loopback server in place of the
  // command's own address.
  Result<void> download(const std::string& name) {
    return download_model_from(app_, name, server_.base_url());
  }
  // The name is copied into the task because the caller's string may be a temporary. The future
  // from std::async waits in its destructor, so a test that leaves early still joins the download
  // before the fixture's members go away.
  std::future<Result<void>> start_download(const std::string& name) {
    return std::async(std::launch::async, [this, name] { return download(name); });
  }

  // Gives a copy of what has been sent so far, so a later call can return more. The ordered JSON
  // type keeps the keys as they were written, which lets tests compare dump() with exact text.
  std::vector<nlohmann::ordered_json> events() const {
    std::vector<nlohmann::ordered_json> out;
    for (const auto& e : shell_->events()) {
      if (e.name == "model-download") out.push_back(e.payload);
    }
    return out;
  }
  // The page's row ends at the last event: a failure's carries the reply's text.
  void expect_ended_with(const std::string& error) const {
    const auto seen = events();
    // Guards back() against an empty list. A failed ASSERT leaves only this helper, not the test
    // that called it.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back()["error"], error) << seen.back().dump();
    EXPECT_EQ(seen.back()["done"], false);
  }
  void wait_for_events(std::size_t count) const {
    // Gives up silently after 500 waits of 10 ms, about five seconds; the caller has to check the
    // number of events itself.
    for (int i = 0; i < 500 && events().size() < count; ++i) std::this_thread::sleep_for(10ms);
  }

  testing::LoopbackHttpServer server_;
  testing::TempDir dir_;
  std::shared_ptr<testing::TestShell> shell_;
  AppHandle app_;
};

// With and without an announced length: one event per chunk with rising bytes, then done.
TEST_F(ModelDownload, StreamsChunksIntoThePartFileAndInstallsIt) {
  for (const bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "chunked" : "Content-Length");
    // A new shell starts the second round with no events from the first. The data folder is the
    // same, so the second round also installs over the model that the first one left.
    shell_ = testing::make_app_shell(dir_.path() / "data");
    app_ = AppHandle(shell_);
    const std::string& body = model_body();
    testing::ScriptedResponse response;
    response.body = body;
    response.chunked = chunked;
    response.chunk_size = 1024 * 1024;
    response.delay_per_chunk = 30ms;
    server_.queue_response(response);

    auto done = download("ggml-tiny.en");
    ASSERT_TRUE(done.ok()) << done.error();
    EXPECT_EQ(read(file("ggml-tiny.en.bin")), body);
    EXPECT_FALSE(fs::exists(file("ggml-tiny.en.bin.part")));

    const auto seen = events();
    // About 8 MB in pieces of 1 MiB makes roughly eight progress events; asking for five and the
    // final one leaves room for pieces that arrive together.
    ASSERT_GE(seen.size(), 6u) << "one event per chunk and the final one";
    std::uint64_t previous = 0;
    // A chunked response announces no length, and the events then carry 0 as the total, the final
    // one included.
    const std::uint64_t total = chunked ? 0 : body.size();
    // Stops before the last event, which is the one with done set. Writing i + 1 on the left
    // avoids the wrap-around of size() - 1 on an empty list.
    for (std::size_t i = 0; i + 1 < seen.size(); ++i) {
      EXPECT_EQ(seen[i]["name"], "ggml-tiny.en");
      // Strictly greater, starting from 0: a progress event with no bytes or one that repeats a
      // count fails.
      EXPECT_GT(seen[i]["bytes"].get<std::uint64_t>(), previous);
      previous = seen[i]["bytes"];
      EXPECT_EQ(seen[i]["total"], total);
      EXPECT_FALSE(seen[i]["done"].get<bool>());
    }
    // Comparing the dumped text also pins the order of the keys and the null error. The doubled
    // braces are fmt's way to write a single one.
    EXPECT_EQ(seen.back().dump(), fmt::format(R"({{"name":"ggml-tiny.en","bytes":{},"total":{},)"
                                              R"("done":true,"error":null}})",
                                              body.size(), total));
    EXPECT_EQ(server_.requests().back().target, "/ggml-tiny.en.bin");
  }
}

// What a proxy or captive portal answers with a success status is no model: it is refused with
// the model check's text and leaves neither a model nor a part file.
TEST_F(ModelDownload, BodiesThatAreNoModelAreNotInstalled) {
  struct Case {
    std::string what;
    std::string body;
    // Set only in the last case. With half the length announced, the transfer ends normally at
    // that point, so the cut has to be caught by the model check and not as a broken connection.
    std::optional<std::size_t> announced;
  };
  const std::vector<Case> cases = {
      {"empty", "", std::nullopt},
      {"19 bytes", "<html>portal</html>", std::nullopt},
      {"a page", "<!DOCTYPE html><html><body>" + pattern_body(40 * 1024) + "</body></html>",
       std::nullopt},
      {"a model cut at a shorter announced length", model_body(), model_body().size() / 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::ScriptedResponse response;
    response.body = c.body;
    response.announced_length = c.announced;
    server_.queue_response(response);
    auto failed = download("ggml-base");
    ASSERT_FALSE(failed.ok());
    // rfind with position 0 can match only at the start, so a result of 0 means that the text
    // begins with the prefix.
    EXPECT_EQ(failed.error().rfind(kNotAModel, 0), 0u) << failed.error();
    expect_ended_with(failed.error());
    EXPECT_FALSE(fs::exists(file("ggml-base.bin.part")));
    EXPECT_FALSE(fs::exists(file("ggml-base.bin")));
  }
  // Events add up over all the cases, so this single pass shows that none of them reported a
  // finished download.
  for (const auto& e : events()) EXPECT_FALSE(e["done"].get<bool>()) << e.dump();
}

// A body far past the model's catalogue size ends at the bound (memory and disk stay bounded),
// whether it announced its length or not.
TEST_F(ModelDownload, BodyPastTheModelsSizeFails) {
  for (const bool announced : {true, false}) {
    SCOPED_TRACE(announced ? "Content-Length" : "chunked");
    testing::ScriptedResponse response;
    // 400 MiB, more than four times the bound of 94 MiB in the expected text, so the body cannot
    // end by itself before the bound is reached.
    response.filler_bytes = std::size_t{400} << 20;
    response.chunked = !announced;
    response.chunk_size = 1024 * 1024;
    server_.queue_response(response);
    auto failed = download("ggml-tiny.en");  // 75 MB in the catalogue
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "download failed: larger than 94 MiB");
    EXPECT_FALSE(fs::exists(file("ggml-tiny.en.bin.part")));
    EXPECT_FALSE(fs::exists(file("ggml-tiny.en.bin")));
  }
}

// A link at the part file's place is replaced, never written through.
TEST_F(ModelDownload, LinkAtThePartFileIsNotFollowed) {
  fs::create_directories(models());
  const fs::path victim = dir_.path() / "victim";
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // link to it is made.
  std::ofstream(victim) << "keep me";
  fs::create_symlink(victim, file("ggml-tiny.bin.part"));
  testing::ScriptedResponse response;
  response.body = model_body();
  server_.queue_response(response);
  auto done = download("ggml-tiny");
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_EQ(read(victim), "keep me");
  // symlink_status looks at the entry itself. Plain status would follow a link and report its
  // target as a regular file, hiding a link that had been moved into the model's place.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file("ggml-tiny.bin"))));
  EXPECT_EQ(read(file("ggml-tiny.bin")), model_body());
}

TEST_F(ModelDownload, ReplacesAnInstalledModelAtTheEnd) {
  fs::create_directories(models());
  // The old content differs from the model in both length and bytes, so a download that kept it or
  // wrote only over its start would show in the comparison.
  std::ofstream(file("ggml-small.bin")) << "old";
  testing::ScriptedResponse response;
  response.body = model_body();
  server_.queue_response(response);
  ASSERT_TRUE(download("ggml-small").ok());
  EXPECT_EQ(read(file("ggml-small.bin")), model_body());
}

TEST_F(ModelDownload, ErrorStatusFailsWithoutPartFile) {
  // 599 has no standard reason phrase, so it covers the placeholder text used for unknown codes.
  for (const int status : {404, 500, 599}) {
    testing::ScriptedResponse response;
    response.status = status;
    response.body = "<html>not here</html>";
    server_.queue_response(response);
    auto failed = download("ggml-tiny");
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), status == 404   ? "download failed: HTTP 404 Not Found"
                              : status == 500 ? "download failed: HTTP 500 Internal Server Error"
                                              : "download failed: HTTP 599 <unknown status code>");
    expect_ended_with(failed.error());
    // The error page has a body, but its bytes are not counted as progress.
    EXPECT_EQ(events().back()["bytes"], 0);
  }
  EXPECT_FALSE(fs::exists(file("ggml-tiny.bin.part")));
  EXPECT_FALSE(fs::exists(file("ggml-tiny.bin")));
  // One event for each of the three statuses: a failed status sends no progress event before its
  // failure.
  EXPECT_EQ(events().size(), 3u);  // only the failures'
}

TEST_F(ModelDownload, UnknownNameTouchesNothing) {
  auto refused = download("ggml-huge");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "unknown model: ggml-huge");
  // Joined to the models folder, this name would point outside it. The command has to refuse it by
  // the same name check as the direct call above.
  auto command = testing::call(app_, "download_model", {{"name", "../ggml-tiny"}});
  EXPECT_EQ(command.text, "unknown model: ../ggml-tiny");
  // The folder is still absent and the server was not asked, so the name is checked before any
  // file or network work.
  EXPECT_FALSE(fs::exists(models()));
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_TRUE(events().empty());
}

TEST_F(ModelDownload, CancelBeforeTheFirstChunkEndsAtIt) {
  testing::ScriptedResponse response;
  response.body = pattern_body(4096);
  response.delay_per_chunk = 400ms;
  server_.queue_response(response);
  auto running = start_download("ggml-tiny.en");
  // The cancel must come after the download has begun, because a cancel for an idle name has no
  // effect. A request seen by the server proves that it has, while the 400 ms delay holds back the
  // first chunk.
  ASSERT_TRUE(server_.wait_for_requests(1, 5s));
  EXPECT_EQ(testing::call(app_, "cancel_download", {{"name", "ggml-tiny.en"}}).text, "null");

  auto outcome = running.get();
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error(), "cancelled");
  ASSERT_EQ(events().size(), 1u);
  // The cancel can reach the download before or after it read the response's head: the total
  // is the announced length once it is known, else 0.
  auto event = events()[0];
  EXPECT_TRUE(event["total"] == 0 || event["total"] == 4096) << event.dump();
  // Both totals were accepted above; setting one value lets a single text check the remaining
  // fields and their order.
  event["total"] = 4096;
  EXPECT_EQ(event.dump(),
            R"({"name":"ggml-tiny.en","bytes":0,"total":4096,"done":false,"error":"cancelled"})");
  EXPECT_FALSE(fs::exists(file("ggml-tiny.en.bin.part")));
  EXPECT_FALSE(fs::exists(file("ggml-tiny.en.bin")));
}

TEST_F(ModelDownload, CancelDuringTheTransferRepeatsTheLastBytesAndRemovesThePartFile) {
  testing::ScriptedResponse response;
  response.body = pattern_body(10 * 16 * 1024);
  response.chunk_size = 16 * 1024;
  // Ten pieces at 150 ms take about 1.5 s. Cancelling after two events leaves more than a second
  // of transfer for the cancel to land in.
  response.delay_per_chunk = 150ms;
  server_.queue_response(response);
  auto running = start_download("ggml-base.en");
  wait_for_events(2);
  testing::call(app_, "cancel_download", {{"name", "ggml-base.en"}});

  EXPECT_EQ(running.get().error(), "cancelled");
  const auto seen = events();
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen.back()["error"], "cancelled");
  // The cancel's event repeats the count of the last progress event. The size check above keeps
  // the index size() - 2 valid.
  EXPECT_EQ(seen.back()["bytes"], seen[seen.size() - 2]["bytes"]);
  EXPECT_LT(seen.back()["bytes"].get<std::size_t>(), response.body.size());
  EXPECT_FALSE(fs::exists(file("ggml-base.en.bin.part")));
}

// A server that stops sending is still cancellable: the cancel does not wait for a chunk.
TEST_F(ModelDownload, CancelReachesAStalledTransfer) {
  testing::ScriptedResponse response;
  response.body = pattern_body(1024);
  // The delay is twice the 2 s allowed below, so a cancel noticed only when a chunk arrives would
  // miss the limit.
  response.delay_per_chunk = 4s;
  server_.queue_response(response);
  auto running = start_download("ggml-medium");
  ASSERT_TRUE(server_.wait_for_requests(1, 5s));
  // Gives the client time to get past sending its request and into the wait for the body, which is
  // the state under test.
  std::this_thread::sleep_for(200ms);
  cancel_download("ggml-medium");
  ASSERT_EQ(running.wait_for(2s), std::future_status::ready) << "the cancel waited for a chunk";
  EXPECT_EQ(running.get().error(), "cancelled");
}

// Cancels a download the moment the event of its last chunk goes out.
class CancellingAtTheLastChunk : public testing::TestShell {
 public:
  using TestShell::TestShell;
  // The cancel is made inside emit, before it returns to the sender, so no timing is involved. A
  // sender that held a non-recursive lock needed by cancel_download would deadlock here. The base
  // class runs first so that the event is recorded.
  void emit(const std::string& event, const std::string& payload_json) override {
    TestShell::emit(event, payload_json);
    const auto progress = nlohmann::json::parse(payload_json);
    // Equal counts mark the last chunk only when the length was announced: with a chunked body the
    // total stays 0 while the bytes rise.
    if (!progress["done"].get<bool>() && progress["bytes"] == progress["total"]) {
      cancel_download(progress["name"].get<std::string>());
    }
  }
};

// The whole body has arrived: a cancel now has no effect, and the model is installed.
TEST_F(ModelDownload, CancelAfterTheLastChunkHasNoEffect) {
  auto shell = std::make_shared<CancellingAtTheLastChunk>(dir_.path() / "data");
  shell_ = shell;
  // The handle has to be rebuilt along with the shell, or the download would still send its events
  // to the one made in SetUp.
  app_ = AppHandle(shell_);
  testing::ScriptedResponse response;
  response.body = model_body();
  response.chunk_size = 2 * 1024 * 1024;
  response.delay_per_chunk = 20ms;
  server_.queue_response(response);

  auto done = download("ggml-tiny");
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_EQ(read(file("ggml-tiny.bin")), response.body);
  ASSERT_FALSE(events().empty());
  EXPECT_TRUE(events().back()["done"].get<bool>()) << events().back().dump();
}

// The file's integrity rests on the repository's TLS: a hop to a plain address is refused
// before it is asked, whichever host it names.
TEST_F(ModelDownload, RedirectToPlainHttpFails) {
  testing::LoopbackHttpServer elsewhere;
  ASSERT_TRUE(elsewhere.start());
  testing::ScriptedResponse model;
  model.body = model_body();
  // Both servers would hand out a valid model to any further request, so a redirect that was
  // followed would end in a successful download and fail the test.
  elsewhere.set_default_response(model);
  server_.set_default_response(model);
  for (const std::string& target :
       {elsewhere.base_url() + "/ggml-tiny.bin", std::string("/moved/ggml-tiny.bin")}) {
    SCOPED_TRACE(target);
    testing::ScriptedResponse redirect;
    redirect.status = 302;
    redirect.headers = {{"Location", target}};
    server_.queue_response(redirect);

    auto failed = download("ggml-tiny");
    ASSERT_FALSE(failed.ok());
    // The message names the address first asked for, not the redirect's target.
    EXPECT_EQ(failed.error(),
              "error following redirect for url (" + server_.base_url() + "/ggml-tiny.bin)");
    EXPECT_FALSE(fs::exists(file("ggml-tiny.bin.part")));
    EXPECT_FALSE(fs::exists(file("ggml-tiny.bin")));
  }
  // One request per round: the relative target, which leads back to this same server, was not
  // asked for either.
  EXPECT_EQ(server_.requests().size(), 2u);
  EXPECT_TRUE(elsewhere.requests().empty());
}

TEST_F(ModelDownload, EarlierCancelOfAnIdleNameHasNoEffect) {
  // A cancel with nothing to stop still answers normally, for a catalogue name and for any other.
  // It must leave no mark behind, or the download of the same name below would end as cancelled.
  EXPECT_EQ(testing::call(app_, "cancel_download", {{"name", "ggml-tiny"}}).text, "null");
  EXPECT_EQ(testing::call(app_, "cancel_download", {{"name", "anything"}}).text, "null");
  testing::ScriptedResponse response;
  response.body = model_body();
  server_.queue_response(response);
  EXPECT_TRUE(download("ggml-tiny").ok());
}

// No later download resumes a part file, so a dropped one's bytes are removed.
TEST_F(ModelDownload, DroppedConnectionRemovesWhatArrived) {
  testing::ScriptedResponse response;
  response.body = pattern_body(64 * 1024);
  response.chunk_size = 8 * 1024;
  // Three pieces of 8 KiB out of eight arrive before the connection closes, so the failure's event
  // has to report 24576 bytes.
  response.close_after_bytes = 24 * 1024;
  server_.queue_response(response);
  auto failed = download("ggml-small.en");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "error reading a body from connection");
  EXPECT_FALSE(fs::exists(file("ggml-small.en.bin.part")));
  EXPECT_FALSE(fs::exists(file("ggml-small.en.bin")));
  expect_ended_with(failed.error());
  EXPECT_EQ(events().back()["bytes"], 24 * 1024);
}

TEST_F(ModelDownload, ClosedPortFailsWithTheClientsText) {
  // Taken before the server stops, as the address is needed afterwards both for the call and for
  // the expected text.
  const std::string base = server_.base_url();
  server_.stop();
  auto failed = download_model_from(app_, "ggml-tiny", base);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "error sending request for url (" + base + "/ggml-tiny.bin)");
  expect_ended_with(failed.error());
}

TEST_F(ModelDownload, SecondDownloadOfTheSameNameIsRefusedWhileTheFirstRuns) {
  testing::ScriptedResponse slow;
  slow.body = model_body();
  slow.chunk_size = 2 * 1024 * 1024;
  slow.delay_per_chunk = 100ms;
  server_.queue_response(slow);
  auto first = start_download("ggml-large-v3");
  // Makes sure that the first download is under way before the second asks. At 100 ms for each 2
  // MiB piece, the first then keeps running for some hundred milliseconds.
  ASSERT_TRUE(server_.wait_for_requests(1, 5s));
  auto second = download("ggml-large-v3");
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "a download of ggml-large-v3 is already running");
  ASSERT_TRUE(first.get().ok());
  // The refusal is no end of the running download: the page's row hears nothing of it.
  for (const auto& e : events()) EXPECT_TRUE(e["error"].is_null()) << e.dump();
  EXPECT_EQ(read(file("ggml-large-v3.bin")), slow.body);
}

// A server that sends fewer bytes than it announced breaks the transfer: nothing is installed.
TEST_F(ModelDownload, BodyShorterThanAnnouncedInstallsNothing) {
  // A good install comes first, so that the listing at the end has one model that must show as
  // installed beside the broken one.
  testing::ScriptedResponse installed;
  installed.body = model_body();
  server_.queue_response(installed);
  ASSERT_TRUE(download("ggml-tiny").ok());

  testing::ScriptedResponse shorter;
  shorter.body = model_body();
  // Only the last 1024 bytes are missing. The expected text is the transfer's error, not the model
  // check's, so the short body is noticed before its content is judged.
  shorter.close_after_bytes = model_body().size() - 1024;
  server_.queue_response(shorter);
  auto broken = download("ggml-base");
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error(), "error reading a body from connection");
  EXPECT_FALSE(fs::exists(file("ggml-base.bin")));
  EXPECT_FALSE(fs::exists(file("ggml-base.bin.part")));
  auto listed = testing::call(app_, "list_models");
  ASSERT_TRUE(listed.ok) << listed.text;
  for (const auto& model : listed.json()) {
    // Checks both directions at once: ggml-tiny must be listed as installed and every other model
    // as not installed.
    EXPECT_EQ(model["installed"], model["name"] == "ggml-tiny") << model.dump();
  }
}

}  // namespace
}  // namespace talvora
