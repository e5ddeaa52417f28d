#pragma once
// The catalogue of speech models, their folder and the names of their files: what the model
// commands, the downloads and the local engine all go by.
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "shell/app.h"

namespace talvora {

inline constexpr char kModelBaseUrl[] = "https://huggingface.co/ggerganov/whisper.cpp/resolve/main";
inline constexpr char kModelsDirName[] = "models";

struct ModelInfo {
  std::string name;
  std::string label;
  std::uint32_t size_mb = 0;
  std::string language;
  std::string url;
  bool installed = false;
  std::optional<std::string> sha256;
};

ModelInfo new_model_info(std::string_view name, std::string_view label, std::uint32_t size_mb,
                         std::string_view language);
std::vector<ModelInfo> model_catalogue();
bool is_catalogue_model(std::string_view name);
nlohmann::ordered_json model_info_to_json(const ModelInfo& info);

// "{data dir}/models"; creates nothing.
Result<std::filesystem::path> models_dir(const AppHandle& app);
// "{models dir}/{name}.bin". Only catalogue names reach the file system: any other name
// (such as a path) is refused with "unknown model: {}".
Result<std::filesystem::path> model_path(const AppHandle& app, std::string_view name);

// Creates the models folder with its parents on the blocking pool.
Result<std::filesystem::path> ensure_models_dir(const AppHandle& app);

}  // namespace talvora
