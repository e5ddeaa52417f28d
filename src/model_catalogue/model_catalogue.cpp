/*
 * Keeps a fixed table of speech models and derives from it the records, their JSON and their file
 * paths. A row's name is the key throughout: it gives both the download address and the file name
 * on disk. Paths build on models_dir, and an error from it is passed on unchanged.
 */
#include "model_catalogue/model_catalogue.h"

#include <fmt/format.h>

#include <array>

#include "core/blocking_result.h"
#include "core/json_optional.h"
#include "core/os_error.h"

namespace talvora {
namespace {

struct CatalogueRow {
  std::string_view name;
  std::string_view label;
  std::string_view language;
  std::uint32_t size_mb;
};

// size_mb also bounds a download: 75 allows 75 + 18 + 1 = 94 MiB, so a figure set far too low
// makes the real file be refused.
constexpr std::array<CatalogueRow, 9> kCatalogue{{
    {"ggml-tiny.en", "Tiny \u2014 English", "en", 75},
    {"ggml-tiny", "Tiny \u2014 Multilingual", "multi", 75},
    {"ggml-base.en", "Base \u2014 English", "en", 142},
    {"ggml-base", "Base \u2014 Multilingual", "multi", 142},
    {"ggml-small.en", "Small \u2014 English", "en", 466},
    {"ggml-small", "Small \u2014 Multilingual", "multi", 466},
    {"ggml-medium.en", "Medium \u2014 English", "en", 1500},
    {"ggml-medium", "Medium \u2014 Multilingual", "multi", 1500},
    {"ggml-large-v3", "Large v3 \u2014 Multilingual", "multi", 3100},
}};

}  // namespace

ModelInfo new_model_info(std::string_view name, std::string_view label, std::uint32_t size_mb,
                         std::string_view language) {
  // `installed` stays false and `sha256` empty, as nothing on disk is looked at here.
  ModelInfo info;
  info.name = name;
  info.label = label;
  info.size_mb = size_mb;
  info.language = language;
  info.url = fmt::format("{}/{}.bin", kModelBaseUrl, name);
  return info;
}

std::vector<ModelInfo> model_catalogue() {
  std::vector<ModelInfo> out;
  out.reserve(kCatalogue.size());
  for (const auto& row : kCatalogue) {
    out.push_back(new_model_info(row.name, row.label, row.size_mb, row.language));
  }
  return out;
}

bool is_catalogue_model(std::string_view name) {
  for (const auto& row : kCatalogue) {
    // The whole name must match, so "ggml-tiny" does not match the row "ggml-tiny.en".
    if (row.name == name) return true;
  }
  return false;
}

nlohmann::ordered_json model_info_to_json(const ModelInfo& info) {
  nlohmann::ordered_json out;
  out["name"] = info.name;
  out["label"] = info.label;
  out["sizeMb"] = info.size_mb;
  out["language"] = info.language;
  out["url"] = info.url;
  out["installed"] = info.installed;
  out["sha256"] = json_or_null(info.sha256);
  return out;
}

Result<std::filesystem::path> models_dir(const AppHandle& app) {
  auto dir = app.app_data_dir();
  if (!dir) return std::move(dir).take_error();
  return *dir / kModelsDirName;
}

Result<std::filesystem::path> model_path(const AppHandle& app, std::string_view name) {
  if (!is_catalogue_model(name)) return make_error(fmt::format("unknown model: {}", name));
  auto dir = models_dir(app);
  if (!dir) return std::move(dir).take_error();
  return *dir / (std::string(name) + ".bin");
}

Result<std::filesystem::path> ensure_models_dir(const AppHandle& app) {
  auto dir = models_dir(app);
  if (!dir) return std::move(dir).take_error();
  // The folder is made on another thread from its own copy of the path, while this call waits for
  // the result.
  auto created = runtime::await_result(runtime::spawn_blocking([path = *dir]() -> Result<void> {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    // A folder that already exists sets no error, so calling this again is harmless.
    if (error) return make_error(os_error_text(error));
    return {};
  }));
  if (!created) return std::move(created).take_error();
  return dir;
}

}  // namespace talvora
