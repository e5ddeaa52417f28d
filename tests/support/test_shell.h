#pragma once
// An in-process shell for tests: it records events and window requests, keeps its data in a
// temporary folder and answers calls through futures.
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "shell/app.h"
#include "shell/command_call.h"

namespace talvora::testing {

struct RecordedEvent {
  std::string name;
  nlohmann::ordered_json payload;
};

struct CallOutcome {
  bool ok = false;
  std::string text;  // the JSON text on success, the error text on failure
  nlohmann::json json() const { return nlohmann::json::parse(text); }
};

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class TestShell : public AppBackend {
 public:
  explicit TestShell(std::filesystem::path data_dir);

  void emit(const std::string& event, const std::string& payload_json) override;
  bool has_window(const std::string& label) override;
  Result<void> window_op(const std::string& label, WindowOp op) override;
  Result<std::filesystem::path> app_data_dir() override;
  GlobalShortcutService* global_shortcut() override { return shortcut_service; }

  std::vector<RecordedEvent> events() const;
  std::vector<std::pair<std::string, WindowOp>> window_ops() const;
  bool window_visible(const std::string& label) const;

  GlobalShortcutService* shortcut_service = nullptr;
  bool fail_data_dir = false;

 private:
  mutable std::mutex mutex_;
  std::filesystem::path data_dir_;
  std::vector<RecordedEvent> events_;
  std::vector<std::pair<std::string, WindowOp>> window_ops_;
  std::map<std::string, bool> visible_{{"main", true}, {"overlay", false}};
};

// A shell with Db and TranscribeState registered, as start-up registers them.
std::shared_ptr<TestShell> make_app_shell(const std::filesystem::path& data_dir);

// Sends a call through the command handler and gives a future of its one answer.
std::future<CallOutcome> send_call(const AppHandle& app, std::string name, nlohmann::json args,
                                   bool raw_bytes = false);
// Sends a call and waits for its answer; "Command {} not found" when the handler refuses it.
CallOutcome call(const AppHandle& app, std::string name,
                 nlohmann::json args = nlohmann::json::object(),
                 std::chrono::seconds timeout = std::chrono::seconds(60));

}  // namespace talvora::testing
