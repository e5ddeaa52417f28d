#pragma once
// whisper.cpp's loader trusts its input: a damaged file can make it abort, throw from a later
// decode, hang or allocate gigabytes. Every model file is checked here before it is loaded.
#include <cstdint>
#include <filesystem>
#include <istream>

#include "core/result.h"

namespace talvora {

// Succeeds when the file has exactly the structure the loader reads for its hyperparameters:
// header, mel filters, vocabulary and each expected tensor once with its shape and type, and
// nothing after the last tensor. The error says what is wrong; a refused download shows it.
Result<void> check_model_file(const std::filesystem::path& path);
// The same check on the `size` bytes that `in` delivers from its current position.
Result<void> check_model_stream(std::istream& in, std::uint64_t size);

}  // namespace talvora
