#pragma once
// Owners of whisper.cpp's context and decoding state.
#include <whisper.h>

#include <memory>

namespace talvora {

// Shared: the model cache holds one handle and every running transcription another, so clearing
// the cache never frees a model that is still decoding.
using WhisperContextHandle = std::shared_ptr<whisper_context>;

inline WhisperContextHandle adopt_whisper_context(whisper_context* context) {
  return WhisperContextHandle(context, [](whisper_context* c) { whisper_free(c); });
}

struct WhisperStateDeleter {
  void operator()(whisper_state* state) const { whisper_free_state(state); }
};
using WhisperStateHandle = std::unique_ptr<whisper_state, WhisperStateDeleter>;

}  // namespace talvora
