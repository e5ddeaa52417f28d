#include "models/models.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/blocking_result.h"
#include "core/os_error.h"
#include "engine_local/engine_local.h"
#include "model_catalogue/model_catalogue.h"

namespace talvora {
namespace {

// The metadata query of the path, following links: any kind of entry counts, and a failed
// query of any kind counts as absent.
bool entry_exists(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

Result<nlohmann::ordered_json> list_models(const AppHandle& app) {
  auto dir = ensure_models_dir(app);
  if (!dir) return std::move(dir).take_error();
  auto models = nlohmann::ordered_json::array();
  for (auto& info : model_catalogue()) {
    info.installed = entry_exists(*dir / (info.name + ".bin"));
    models.push_back(model_info_to_json(info));
  }
  return models;
}

Result<void> delete_model(const AppHandle& app, const std::string& name) {
  if (!is_catalogue_model(name)) return make_error(fmt::format("unknown model: {}", name));
  clear_model_cache();
  auto path = model_path(app, name);
  if (!path) return std::move(path).take_error();
  if (!entry_exists(*path)) return {};
  return runtime::await_result(runtime::spawn_blocking([file = *path]() -> Result<void> {
    // Only a file is removed: a folder of that name is an error, as unlink(2) reports it.
    if (::unlink(file.c_str()) != 0) return make_error(os_error_text(errno));
    return {};
  }));
}

}  // namespace talvora
