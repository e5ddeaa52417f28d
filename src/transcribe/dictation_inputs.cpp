/*
 * Loads the settings, then the enabled rules, from one pool; only unreadable settings fail the
 * whole read.
 */
#include "transcribe/dictation_inputs.h"

#include "settings/settings_store.h"

namespace talvora {

Result<DictationInputs> read_dictation_inputs(const PoolHandle& pool) {
  auto settings = load_settings(pool);
  if (!settings) return std::move(settings).take_error();
  return DictationInputs{std::move(*settings), load_enabled_entries(pool)};
}

}  // namespace talvora
