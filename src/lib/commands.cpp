// The table of commands and, for each, the decoding of its values in order before its body runs.
#include <array>

#include "db/db.h"
#include "lib/command_args.h"
#include "lib/dispatch.h"
#include "settings/settings_store.h"

namespace talvora {
namespace {

// ---- settings

void run_get_settings(CommandCall& call) {
  const auto& db = call.app.state<Db>();
  answer(call, get_settings(db));
}

void run_update_settings(CommandCall& call) {
  const auto& db = call.app.state<Db>();
  auto settings = CommandArgs(call).record<Settings>("settings", settings_from_value);
  if (!settings) return answer(call, Result<void>(std::move(settings).take_error()));
  answer(call, update_settings(db, *settings));
}

constexpr std::array kCommands{
    CommandEntry{"get_settings", run_get_settings},
    CommandEntry{"update_settings", run_update_settings},
};

}  // namespace

std::span<const CommandEntry> command_table() { return kCommands; }

}  // namespace talvora
