// Command calls with arbitrary arguments through the real command handler and table, in a test
// shell with a real database in a temporary folder. Every call must get its one answer in time:
// valid JSON on success, a text on failure.
//
// An input is: a byte that picks the command (one past the table takes the name from the input,
// up to the first NUL), a byte whose lowest bit sends the call as a bytes payload, then the JSON
// text of the arguments.
//
// Commands that reach the microphone, the network or the Secret Service are dispatched only with
// arguments their decoding refuses; those without arguments are not dispatched at all.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "db/db.h"
#include "lib/command_args.h"
#include "lib/dispatch.h"
#include "support/test_shell.h"

namespace {

using talvora::CommandArgs;
using talvora::CommandCall;

enum class Decoding { None, Text, OptionalText };

struct OutsideCommand {
  std::string_view name;
  Decoding decoding;
  std::string_view key;
};

constexpr std::array<OutsideCommand, 11> kOutsideCommands{{
    {"start_capture", Decoding::None, ""},
    {"stop_capture", Decoding::None, ""},
    {"cancel_capture", Decoding::None, ""},
    {"transcribe_now", Decoding::None, ""},
    {"list_input_devices", Decoding::None, ""},
    {"auth_status", Decoding::None, ""},
    {"clear_api_key", Decoding::None, ""},
    {"test_microphone", Decoding::OptionalText, "device"},
    {"download_model", Decoding::Text, "name"},
    {"verify_api_key", Decoding::OptionalText, "apiKey"},
    {"set_api_key", Decoding::Text, "apiKey"},
}};

// False when the call would reach past the process and its temporary folder.
bool stays_inside(const CommandCall& call) {
  for (const auto& command : kOutsideCommands) {
    if (command.name != call.name) continue;
    const CommandArgs args(call);
    switch (command.decoding) {
      case Decoding::None:
        return false;
      case Decoding::Text:
        return !args.string(command.key).ok();
      case Decoding::OptionalText:
        return !args.optional_string(command.key).ok();
    }
  }
  return true;
}

struct App {
  talvora::testing::TempDir folder;
  std::shared_ptr<talvora::testing::TestShell> shell;
  talvora::AppHandle handle;
};

App& app() {
  static App* made = [] {
    auto* a = new App;
    a->shell = talvora::testing::make_app_shell(a->folder.path());
    a->handle = talvora::AppHandle(a->shell);
    if (!talvora::init_db(a->handle).ok()) std::abort();
    return a;
  }();
  return *made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const auto table = talvora::command_table();
  const std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
  CommandCall call;
  std::string_view args_text = rest;
  if (data[0] < table.size()) {
    call.name = std::string(table[data[0]].name);
  } else {
    const std::size_t end = rest.find('\0');
    call.name = std::string(rest.substr(0, end));
    args_text = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
  }
  call.args.raw_bytes = (data[1] & 1) != 0;
  call.args.json = nlohmann::json::parse(args_text, nullptr, /*allow_exceptions=*/false);
  if (call.args.json.is_discarded()) return 0;
  call.app = app().handle;
  if (!stays_inside(call)) return 0;

  const std::string name = call.name;
  auto future =
      talvora::testing::send_call(call.app, name, std::move(call.args.json), call.args.raw_bytes);
  if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) std::abort();
  const auto outcome = future.get();
  if (outcome.ok) {
    if (nlohmann::json::parse(outcome.text, nullptr, false).is_discarded()) std::abort();
  } else if (outcome.text.empty()) {
    std::abort();
  }
  return 0;
}
