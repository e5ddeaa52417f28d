/*
 * Finds the table entry for a call's name, runs its body as a spawned task and turns the outcome
 * into a reply. For an ordered entry, a function runs first on the dispatching thread and returns
 * the body to spawn. Bodies reply through answer(); an exception that escapes one becomes a
 * failure reply.
 */
#include "lib/dispatch.h"

#include <exception>

#include "core/runtime.h"

namespace talvora {
namespace {

const CommandEntry* find_command(std::string_view name) {
  for (const auto& entry : command_table()) {
    if (entry.name.size() == name.size() && entry.name == name) return &entry;
  }
  return nullptr;
}

}  // namespace

bool dispatch_command(CommandCall&& call) {
  const CommandEntry* entry = find_command(call.name);
  if (entry == nullptr) return false;
  // Must come before the spawn below, which moves `call` away while `ordered` still needs to read
  // it.
  std::function<void(CommandCall&)> task =
      entry->ordered ? entry->ordered(call) : std::function<void(CommandCall&)>(entry->task);
  runtime::spawn([task = std::move(task), call = std::move(call)]() mutable {
    try {
      task(call);
    } catch (const std::exception& e) {
      call.reply.failure(e.what());
    } catch (...) {
      call.reply.failure("command failed");
    }
  });
  return true;
}

void answer(CommandCall& call, const Result<nlohmann::ordered_json>& outcome) {
  if (!outcome) {
    call.reply.failure(outcome.error());
    return;
  }
  try {
    call.reply.success(outcome.value().dump());
  } catch (const std::exception& e) {
    call.reply.failure(e.what());  // text that the writer cannot write
  }
}

void answer(CommandCall& call, const Result<void>& outcome) {
  if (!outcome) {
    call.reply.failure(outcome.error());
  } else {
    call.reply.success("null");
  }
}

}  // namespace talvora
