#pragma once
// Owners of whisper.cpp's context and decoding state.
#include <whisper.h>

#include <memory>

#include "core/owner.h"

namespace talvora {

// Shared: the model cache holds one handle and every running transcription another, so clearing
// the cache never frees a model that is still decoding.
using WhisperContextHandle = std::shared_ptr<whisper_context>;

inline WhisperContextHandle adopt_whisper_context(whisper_context* context) {
  return WhisperContextHandle(context, Releaser<whisper_free>{});
}

using WhisperStateHandle = Owner<whisper_state, whisper_free_state>;

}  // namespace talvora
