#pragma once
// whisper.cpp model files generated with made-up weights, for tests and benchmarks. Nothing they
// recognise means anything; they exercise loading, caching, errors and decoding speed.
#include <filesystem>
#include <ostream>

namespace talvora::testing {

enum class ModelKind {
  // 64-wide, one head, one encoder and one decoder layer (~8 MB); random weights, so decoding
  // wanders through every temperature fallback and its text is noise.
  TinyRandom,
  // The same size, with a decoder whose output never depends on the audio: every window decodes
  // to an empty text at once. Deterministic at any thread count.
  TinySilent,
  // The silent decoder at the real tiny.en dimensions (384 wide, 6 heads, 4+4 layers, ~78 MB).
  TinyEnSizeSilent,
};

// Writes the model file; false when the file cannot be written.
bool write_test_model(const std::filesystem::path& path, ModelKind kind);
bool write_test_model(std::ostream& out, ModelKind kind);

}  // namespace talvora::testing
