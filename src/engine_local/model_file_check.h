#pragma once
// whisper.cpp's loader trusts its input: a damaged file can make it abort, throw from a later
// decode, hang or allocate gigabytes. Every model file is checked here before it is loaded.
#include <filesystem>

#include "core/result.h"

namespace talvora {

// Succeeds when the file has exactly the structure the loader reads for its hyperparameters:
// header, mel filters, vocabulary and each expected tensor once with its shape and type, and
// nothing after the last tensor. The error says what is wrong (not shown to the user).
Result<void> check_model_file(const std::filesystem::path& path);

}  // namespace talvora
