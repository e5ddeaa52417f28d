#pragma once
// The commands that list the catalogue's models with what is installed, and delete one.
#include <nlohmann/json.hpp>
#include <string>

#include "core/result.h"
#include "shell/app.h"

namespace talvora {

// Command `list_models`: creates the folder, then the catalogue with `installed` set for each
// entry whose file (or any entry of that name) is present.
Result<nlohmann::ordered_json> list_models(const AppHandle& app);
// Command `delete_model`: catalogue names only; empties the local engine's model cache first.
// A model that is not installed is no error.
Result<void> delete_model(const AppHandle& app, const std::string& name);

}  // namespace talvora
