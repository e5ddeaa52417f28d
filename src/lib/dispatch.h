#pragma once
// The command handler: picks a command by its exact name and runs it as a task of its own.
#include <functional>
#include <nlohmann/json.hpp>
#include <span>
#include <string_view>

#include "core/result.h"
#include "shell/command_call.h"

namespace talvora {

// A command's task body: decodes its values in order, runs the body, answers the call once.
using CommandTask = void (*)(CommandCall& call);

// For commands whose outcome depends on the order in which the page sent them: runs on the
// dispatching thread before the next call is dispatched, and gives the task body to run.
using OrderedCommand = std::function<void(CommandCall& call)> (*)(const CommandCall& call);

struct CommandEntry {
  std::string_view name;
  CommandTask task = nullptr;
  OrderedCommand ordered = nullptr;  // instead of `task`
};

// The program's commands; a name enters when its body is built.
std::span<const CommandEntry> command_table();

// Returns false when no command has the name; the shell then answers "Command {} not found".
bool dispatch_command(CommandCall&& call);

// Sends a body's outcome: its compact JSON on success, its error text on failure.
void answer(CommandCall& call, const Result<nlohmann::ordered_json>& outcome);
void answer(CommandCall& call, const Result<void>& outcome);  // success is JSON null

}  // namespace talvora
