/*
 * Stands in for the desktop shell so that tests can run commands in-process and look at what they
 * did. A command sent here goes through dispatch_command, and its reply fulfils a promise whose
 * future the test waits on. Events and window requests made meanwhile are recorded under one
 * mutex, and the accessors return copies, so a test can read them while other threads still
 * record.
 */
#include "support/test_shell.h"

#include <fmt/format.h>
#include <stdlib.h>

#include "db/db.h"
#include "hotkey/hotkey_state.h"
#include "lib/dispatch.h"
#include "transcribe/transcribe_state.h"

namespace talvora::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "talvora-test-XXXXXX").string();
  // mkdtemp overwrites the X's in this buffer, so afterwards pattern holds the real folder name.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Owner rights come back first, since a test may have removed them from the folder and removal
  // would then fail. The error_code overloads report failure without throwing out of the
  // destructor.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

TestShell::TestShell(std::filesystem::path data_dir) : data_dir_(std::move(data_dir)) {}

void TestShell::emit(const std::string& event, const std::string& payload_json) {
  std::lock_guard lock(mutex_);
  events_.push_back({event, nlohmann::ordered_json::parse(payload_json)});
}

bool TestShell::has_window(const std::string& label) {
  std::lock_guard lock(mutex_);
  return visible_.count(label) != 0;
}

Result<void> TestShell::window_op(const std::string& label, WindowOp op) {
  std::lock_guard lock(mutex_);
  // An unknown label fails before anything is recorded. Operations other than Show and Hide are
  // recorded but leave visibility alone.
  if (visible_.count(label) == 0) return make_error("window not found");
  window_ops_.emplace_back(label, op);
  if (op == WindowOp::Show) visible_[label] = true;
  if (op == WindowOp::Hide) visible_[label] = false;
  return {};
}

Result<std::filesystem::path> TestShell::app_data_dir() {
  if (fail_data_dir) return make_error("no home directory");
  return data_dir_;
}

std::vector<RecordedEvent> TestShell::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<std::pair<std::string, WindowOp>> TestShell::window_ops() const {
  std::lock_guard lock(mutex_);
  return window_ops_;
}

bool TestShell::window_visible(const std::string& label) const {
  std::lock_guard lock(mutex_);
  auto it = visible_.find(label);
  return it != visible_.end() && it->second;
}

std::shared_ptr<TestShell> make_app_shell(const std::filesystem::path& data_dir) {
  auto shell = std::make_shared<TestShell>(data_dir);
  shell->state().manage(std::make_shared<Db>());
  shell->state().manage(std::make_shared<TranscribeState>());
  shell->state().manage(std::make_shared<HotkeyState>());
  return shell;
}

std::future<CallOutcome> send_call(const AppHandle& app, std::string name, nlohmann::json args,
                                   bool raw_bytes) {
  // Shared with the reply callback, so the promise outlives this function when the answer comes
  // later. A second answer would make set_value throw.
  auto promise = std::make_shared<std::promise<CallOutcome>>();
  auto future = promise->get_future();
  CommandCall call;
  call.name = name;
  call.args.raw_bytes = raw_bytes;
  call.args.json = std::move(args);
  call.app = app;
  call.reply = ReplyChannel([promise](bool ok, std::string text) {
    promise->set_value(CallOutcome{ok, std::move(text)});
  });
  if (!dispatch_command(std::move(call))) {
    // The shell's own answer for a name that matches no command; the call was not taken.
    call.reply.failure(fmt::format("Command {} not found", name));
  }
  return future;
}

CallOutcome call(const AppHandle& app, std::string name, nlohmann::json args,
                 std::chrono::seconds timeout) {
  auto future = send_call(app, std::move(name), std::move(args));
  // Giving up does not stop the command: a late answer still lands in the shared promise, unread.
  if (future.wait_for(timeout) != std::future_status::ready) {
    return CallOutcome{false, "test: no answer in time"};
  }
  return future.get();
}

}  // namespace talvora::testing
