#pragma once
// The local engine: whisper.cpp with one loaded model kept between dictations.
#include <future>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"
#include "shell/app.h"

namespace talvora {

// Blocks for the whole load and decode; run it on the blocking pool.
Result<std::string> transcribe_local(const AppHandle& app, std::span<const float> samples_16k,
                                     const std::string& model_name,
                                     const std::optional<std::string>& language);
// Runs `transcribe_local` on the blocking pool with its own copies of the arguments.
std::future<Result<std::string>> transcribe_local_task(AppHandle app,
                                                       std::vector<float> samples_16k,
                                                       std::string model_name,
                                                       std::optional<std::string> language);
// Empties the model cache, whichever model it holds.
void clear_model_cache();

}  // namespace talvora
