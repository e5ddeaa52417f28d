// The reader of what a page posts for a command call, on arbitrary text. An accepted message is
// within the depth bound, so copying and writing its arguments (both recursive) is safe; a
// refusal is one of the shell's two texts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "expanded_input.h"
#include "shell/gtk/command_message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text =
      talvora::fuzzing::expanded_input(data, size, talvora::shell::kMaxCommandMessageBytes + 1024);
  auto message = talvora::shell::read_command_message(text);
  if (!message) {
    const std::string& error = message.error();
    if (error != talvora::shell::kInvalidCommandMessage && error.rfind("invalid args `", 0) != 0) {
      std::abort();
    }
    return 0;
  }
  const nlohmann::json copy = message->args;
  static_cast<void>(copy.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  return 0;
}
