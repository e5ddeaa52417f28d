#pragma once
// The layout of a whisper.cpp model file ("ggml" format, little-endian): what the loader reads, in
// order, and the tensors it expects for a set of hyperparameters.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace talvora {

inline constexpr std::uint32_t kModelFileMagic = 0x67676d6c;
inline constexpr std::int32_t kTensorTypeF32 = 0;
inline constexpr std::int32_t kTensorTypeF16 = 1;
inline constexpr std::int32_t kMelFftBins = 201;

// The eleven 32-bit hyperparameters after the magic, in file order.
struct ModelHparams {
  std::int32_t n_vocab = 0;
  std::int32_t n_audio_ctx = 0;
  std::int32_t n_audio_state = 0;
  std::int32_t n_audio_head = 0;
  std::int32_t n_audio_layer = 0;
  std::int32_t n_text_ctx = 0;
  std::int32_t n_text_state = 0;
  std::int32_t n_text_head = 0;
  std::int32_t n_text_layer = 0;
  std::int32_t n_mels = 0;
  std::int32_t ftype = 0;
};

struct TensorLayout {
  std::string name;
  std::array<std::int64_t, 3> shape{1, 1, 1};  // ggml order: fastest-varying dimension first
  int n_dims = 1;
  std::int32_t type = kTensorTypeF32;

  std::int64_t element_count() const { return shape[0] * shape[1] * shape[2]; }
  std::int64_t byte_count() const { return element_count() * (type == kTensorTypeF32 ? 4 : 2); }
};

// Every tensor the loader creates for these hyperparameters; the file must hold each once.
std::vector<TensorLayout> model_tensors(const ModelHparams& hparams);

}  // namespace talvora
