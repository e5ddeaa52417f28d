// The program's work run in-process in a process of its own, for faults that end or isolate a
// whole process: the test kills it with SIGKILL part-way, or starts it on a bus of its own.
//   talvora_fault_child dictations DATA_DIR          one dictation after another, for ever;
//                                                    prints "stored ID" after each
//   talvora_fault_child download DATA_DIR BASE NAME  prints "started", then the outcome
//   talvora_fault_child commands DATA_DIR            without root's file capabilities, answers each
//                                                    line on its input: "dictate" with "rows N",
//                                                    the history's rows after one dictation;
//                                                    "read" (four list_history at once) with
//                                                    "read"; "add" (four dictionary rules at
//                                                    once) with "entries N"; or "failed TEXT"
//   talvora_fault_child secrets [lock]               the credential store's commands, one line
//                                                    each: "STEP ok|failed TEXT"
#include <fmt/format.h>
#include <libsecret/secret.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "auth/api_key.h"
#include "db/db.h"
#include "engine_cloud/engine_cloud.h"
#include "models/download.h"
#include "support/fed_recording.h"
#include "support/test_shell.h"

namespace {

using namespace talvora;
using namespace std::chrono_literals;

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// The application on `data_dir` with its database open; none, said as "failed TEXT", when it
// does not open.
std::optional<AppHandle> open_app(const std::string& data_dir) {
  AppHandle app(testing::make_app_shell(data_dir));
  if (auto opened = init_db(app); !opened) {
    say("failed " + opened.error());
    return std::nullopt;
  }
  return app;
}

int run_dictations(const std::string& data_dir) {
  const auto opened = open_app(data_dir);
  if (!opened) return 1;
  const AppHandle& app = *opened;
  const auto recording = testing::tone(0.3);
  for (;;) {
    testing::store_fed_recording(app, recording);
    auto done = testing::call(app, "stop_capture");
    auto newest = testing::call(app, "list_history", {{"limit", 1}});
    if (!done.ok || !newest.ok || newest.json().empty()) {
      say("failed " + done.text + " " + newest.text);
      return 1;
    }
    say("stored " + newest.json()[0]["id"].get<std::string>());
  }
}

// As an ordinary user's program runs: the file modes apply to it, though its user is root.
// Before any thread exists, so every thread has none.
bool drop_capabilities() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3]{};
  return ::syscall(SYS_capset, &header, none) == 0;
}

// As many calls at once as the pool has connections, as the page's views send them: each is
// lent a connection of its own.
constexpr int kPoolSize = 4;

template <typename Send>
std::vector<std::future<testing::CallOutcome>> at_once(int count, Send send) {
  std::vector<std::future<testing::CallOutcome>> calls;
  for (int i = 0; i < count; ++i) calls.push_back(send(i));
  return calls;
}

std::future<testing::CallOutcome> call_list(const AppHandle& app, const std::string& name) {
  return testing::send_call(app, name, {{"limit", 1000}});
}

nlohmann::json dictionary_entry(int number) {
  return {{"id", ""},           {"spoken", fmt::format("word{}", number)},
          {"replacement", "W"}, {"caseSensitive", false},
          {"enabled", true},    {"updatedAt", ""}};
}

// "LABEL N" with the rows `name` lists, or "failed TEXT" when it or `before` failed.
std::string count_of(const AppHandle& app, const std::string& name, const std::string& label,
                     const testing::CallOutcome& before) {
  auto listed = call_list(app, name).get();
  if (!before.ok || !listed.ok) return "failed " + before.text + " " + listed.text;
  return fmt::format("{} {}", label, listed.json().size());
}

int run_commands(const std::string& data_dir) {
  if (!drop_capabilities()) {
    say("failed to drop the capabilities");
    return 1;
  }
  const auto opened = open_app(data_dir);
  if (!opened) return 1;
  const AppHandle& app = *opened;
  const auto recording = testing::tone(0.3);
  int added = 0;
  for (std::string line; std::getline(std::cin, line);) {
    if (line == "dictate") {
      testing::store_fed_recording(app, recording);
      auto done = testing::call(app, "stop_capture");
      say(count_of(app, "list_history", "rows", done));
    } else if (line == "read") {
      for (auto& read : at_once(kPoolSize, [&](int) { return call_list(app, "list_history"); })) {
        read.wait();
      }
      say("read");
    } else if (line == "add") {
      auto adds = at_once(kPoolSize, [&](int i) {
        return testing::send_call(app, "upsert_entry", {{"entry", dictionary_entry(added + i)}});
      });
      for (auto& add : adds) add.wait();
      added += kPoolSize;
      say(count_of(app, "list_entries", "entries", {true, ""}));
    } else {
      say("failed unknown command " + line);
    }
  }
  return 0;
}

int run_download(const std::string& data_dir, const std::string& base, const std::string& name) {
  auto shell = testing::make_app_shell(data_dir);
  AppHandle app(shell);
  if (auto opened = init_db(app); !opened) {
    say("failed " + opened.error());
    return 1;
  }
  say("started");
  auto done = download_model_from(app, name, base);
  say(done ? std::string("done") : "failed " + done.error());
  return 0;
}

// Runs `step` on a thread of its own and reports "STEP ok|failed TEXT", or "STEP hung" when it
// has not answered in time (the thread is left behind; the process ends soon after).
template <typename Step>
void report(const std::string& name, Step step) {
  auto answer = std::make_shared<std::promise<testing::CallOutcome>>();
  auto future = answer->get_future();
  std::thread([answer, step] { answer->set_value(step()); }).detach();
  if (future.wait_for(20s) != std::future_status::ready) {
    say(name + " hung");
    return;
  }
  const auto outcome = future.get();
  say(name + (outcome.ok ? " ok " : " failed ") + outcome.text);
}

// gnome-keyring answers on the bus before it has unlocked its login collection.
bool wait_for_unlocked_default_collection() {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    SecretCollection* collection =
        service == nullptr
            ? nullptr
            : secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                               SECRET_COLLECTION_NONE, nullptr, &error);
    const bool ready = collection != nullptr && !secret_collection_get_locked(collection);
    if (collection != nullptr) g_object_unref(collection);
    if (service != nullptr) g_object_unref(service);
    if (error != nullptr) g_error_free(error);
    if (ready) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

bool lock_default_collection() {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  if (service == nullptr) return false;
  SecretCollection* collection = secret_collection_for_alias_sync(
      service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  bool locked = false;
  if (collection != nullptr) {
    GList objects{collection, nullptr, nullptr};
    locked = secret_service_lock_sync(service, &objects, nullptr, nullptr, &error) != 0;
    g_object_unref(collection);
  }
  if (error != nullptr) g_error_free(error);
  g_object_unref(service);
  return locked;
}

// Items of ours in the store, locked ones included (searching does not unlock them). Only their
// paths, straight from the service: reading the items' properties may be refused.
int locked_items_left() {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  if (service == nullptr) return -1;
  GVariantBuilder attributes;
  g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
  g_variant_builder_add(&attributes, "{ss}", "service", kCredentialService);
  g_variant_builder_add(&attributes, "{ss}", "account", kCredentialAccount);
  GVariant* found = g_dbus_proxy_call_sync(G_DBUS_PROXY(service), "SearchItems",
                                           g_variant_new("(a{ss})", &attributes),
                                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  int count = -1;
  if (found != nullptr) {
    GVariant* unlocked = g_variant_get_child_value(found, 0);
    GVariant* locked = g_variant_get_child_value(found, 1);
    count = static_cast<int>(g_variant_n_children(unlocked) + g_variant_n_children(locked));
    g_variant_unref(unlocked);
    g_variant_unref(locked);
    g_variant_unref(found);
  }
  if (error != nullptr) g_error_free(error);
  g_object_unref(service);
  return count;
}

int run_secrets(bool lock) {
  testing::TempDir dir;
  auto shell = testing::make_app_shell(dir.path());
  AppHandle app(shell);
  if (lock) {
    // Something to find, then the keyring locked as a screen lock leaves it.
    if (!wait_for_unlocked_default_collection()) say("keyring not ready");
    report("store", [] {
      auto stored = store_api_key_task("stored-before-lock");
      return testing::CallOutcome{stored.ok(), stored.ok() ? "" : stored.error()};
    });
    say(lock_default_collection() ? "locked" : "lock failed");
  }
  report("auth_status", [app] { return testing::call(app, "auth_status"); });
  report("set_api_key", [app] { return testing::call(app, "set_api_key", {{"apiKey", "k"}}); });
  report("clear_api_key", [app] { return testing::call(app, "clear_api_key"); });
  report("cloud", [] {
    auto sent = transcribe_cloud({}, "auto");
    return testing::CallOutcome{sent.ok(), sent.ok() ? sent->text : sent.error()};
  });
  if (lock) say(fmt::format("left {}", locked_items_left()));
  std::fflush(stdout);
  std::_Exit(0);  // a hung step's thread must not hold the process
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "dictations" && argc == 3) return run_dictations(argv[2]);
  if (mode == "commands" && argc == 3) return run_commands(argv[2]);
  if (mode == "download" && argc == 5) return run_download(argv[2], argv[3], argv[4]);
  if (mode == "secrets") return run_secrets(argc > 2 && std::string(argv[2]) == "lock");
  std::fprintf(stderr, "usage: talvora_fault_child dictations|commands|download|secrets ...\n");
  return 2;
}
