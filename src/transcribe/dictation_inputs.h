#pragma once
// What a dictation goes on with, read once when its recording is opened: a database that another
// program holds at the release then costs neither the recording nor the user's rules.
#include <vector>

#include "core/result.h"
#include "db/sqlite_pool.h"
#include "dictionary/dictionary_store.h"
#include "settings/settings.h"

namespace talvora {

struct DictationInputs {
  Settings settings;
  // The enabled rules in table order, or why they could not be read; the dictation's notice
  // tells that reason rather than applying no rules without a word.
  Result<std::vector<DictEntry>> rules = std::vector<DictEntry>{};
};

// The settings' failure is the start's own; the rules' travels with the dictation.
Result<DictationInputs> read_dictation_inputs(const PoolHandle& pool);

}  // namespace talvora
