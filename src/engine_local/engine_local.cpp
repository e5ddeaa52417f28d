/*
 * Turns 16 kHz samples into text with whisper.cpp on the CPU, keeping the last loaded model for
 * the next call. A call compares the wanted name with the cache, loads the file on a mismatch,
 * copies the context handle out under the lock and decodes with the lock released. Decoding works
 * in a fresh whisper state, so the cached context carries no buffers of its own from one dictation
 * to the next. Failures of the checks, the load and the decode come back as error results.
 */
#include "engine_local/engine_local.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <climits>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "core/runtime.h"
#include "core/utf8.h"
#include "core/white_space.h"
#include "engine_local/model_file_check.h"
#include "engine_local/whisper_handles.h"
#include "model_catalogue/model_catalogue.h"
#include "platform/memory.h"

namespace talvora {
namespace {

// Used when the system reports 0 hardware threads.
constexpr unsigned kFallbackThreadCount = 4;
constexpr std::size_t kDtwMemSize = 128u * 1024 * 1024;
constexpr char kContextFailed[] = "Failed to create a new whisper context.";
// whisper.cpp frees the state itself before returning this code.
constexpr int kStateFreedByWhisper = -7;

// The name is the whole key: a file replaced on disk under the same name is not read again until
// the cache is cleared or another model has taken its place.
struct CachedModel {
  std::string model_name;
  WhisperContextHandle context;
};

// At most one loaded model for the whole process. The mutex is held only to compare, store or copy
// the entry, never while loading or decoding.
struct ModelCache {
  std::mutex mutex;
  // Empty before the first successful load and after `clear_model_cache`.
  std::optional<CachedModel> entry;
};

ModelCache& model_cache() {
  // Never destroyed: a transcription may still hold the cache at exit.
  static ModelCache* cache = new ModelCache;
  return *cache;
}

// Once per process, before the first model is loaded: whisper.cpp's and ggml's logging off, and
// the allocator set to give a long dictation's buffers back when they are freed.
void prepare_process() {
  static std::once_flag once;
  // Threads that arrive while the first one is still in here wait for it, so no load starts with
  // the setup half done.
  std::call_once(once, [] {
    whisper_log_set([](ggml_log_level, const char*, void*) {}, nullptr);
    platform::keep_large_buffers_mapped();
  });
}

bool cache_holds(const std::string& model_name) {
  auto& cache = model_cache();
  std::lock_guard lock(cache.mutex);
  return cache.entry && cache.entry->model_name == model_name;
}

// CPU decoding without token-level DTW timestamps. Fields not set here keep whisper.cpp's
// defaults.
whisper_context_params context_params() {
  whisper_context_params params = whisper_context_default_params();
  params.use_gpu = false;
  params.flash_attn = false;
  params.gpu_device = 0;
  params.dtw_token_timestamps = false;
  params.dtw_aheads_preset = WHISPER_AHEADS_NONE;
  params.dtw_n_top = -1;
  params.dtw_aheads = whisper_aheads{0, nullptr};
  params.dtw_mem_size = kDtwMemSize;
  return params;
}

// The file check comes first because the loader cannot be trusted to fail cleanly; a refused file,
// an exception and a null context all give the same message.
Result<WhisperContextHandle> load_context(const std::filesystem::path& path) {
  // A damaged file would abort or hang inside the loader; it never gets there.
  if (!check_model_file(path)) return make_error(kContextFailed);
  prepare_process();
  whisper_context* context = nullptr;
  try {
    // The context is made without a state because `decode` creates its own for each call.
    context = whisper_init_from_file_with_params_no_state(path.c_str(), context_params());
  } catch (const std::exception&) {
    context = nullptr;
  }
  if (context == nullptr) return make_error(kContextFailed);
  return adopt_whisper_context(context);
}

Result<void> load_into_cache(const AppHandle& app, const std::string& model_name) {
  auto path = model_path(app, model_name);
  if (!path) return std::move(path).take_error();
  struct stat metadata {};
  // Tells a missing model apart from a broken one, so the user is sent to the download page. A
  // directory passes here and is refused later by `check_model_file`.
  if (::stat(path->c_str(), &metadata) != 0) {
    return make_error(
        fmt::format("Model {} is not downloaded. Download it from Settings → Models.", model_name));
  }
  if (!is_valid_utf8(path->native())) return make_error("invalid model path");
  auto context = load_context(*path);
  if (!context) return std::move(context).take_error();

  auto& cache = model_cache();
  std::lock_guard lock(cache.mutex);
  // Reached only after a successful load, so a failure leaves the previous model cached. When two
  // calls load at once, the later store stays.
  cache.entry = CachedModel{model_name, std::move(*context)};
  return {};
}

Result<WhisperContextHandle> cached_context() {
  auto& cache = model_cache();
  std::lock_guard lock(cache.mutex);
  // The entry can be gone even right after a load, if `clear_model_cache` ran in between.
  if (!cache.entry) return make_error("local engine not loaded");
  // Returns a copy made under the lock, so the caller never touches the entry itself while another
  // thread replaces it.
  return cache.entry->context;
}

int decoding_thread_count() {
  const unsigned reported = std::thread::hardware_concurrency();
  return static_cast<int>(reported == 0 ? kFallbackThreadCount : reported);
}

// The result points into `language` without copying it, so that string must outlive the decoding
// call. With no language given, whisper.cpp's default stays in place.
whisper_full_params decoding_params(const std::optional<std::string>& language) {
  whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
  params.greedy.best_of = 1;
  params.n_threads = decoding_thread_count();
  params.translate = false;
  params.print_special = false;
  params.print_progress = false;
  params.print_realtime = false;
  params.print_timestamps = false;
  params.suppress_blank = true;
  if (language) params.language = language->c_str();
  return params;
}

std::string decode_failure_text(int code) {
  switch (code) {
    case -1:
      return "Failed to calculate the spectrogram for some reason.";
    case 7:
      return "Failed to run the encoder.";
    case 8:
      return "Failed to run the decoder.";
    default:
      // Carries the raw code, since codes other than the three above have no text here.
      return fmt::format("Generic whisper error. Varies depending on the function. Error code: {}",
                         code);
  }
}

// Joins the segments with no separator, as they bring their own spaces: " Hello" and " world"
// become "Hello world" after the trim. A null segment is skipped.
std::string segment_text(whisper_state* state) {
  std::string text;
  for (int i = 0; i < whisper_full_n_segments_from_state(state); ++i) {
    const char* segment = whisper_full_get_segment_text_from_state(state, i);
    if (segment != nullptr) text += utf8_lossy(segment);
  }
  return std::string(trim_white_space(text));
}

Result<std::string> decode(whisper_context* context, std::span<const float> samples,
                           const std::optional<std::string>& language) {
  // Owned by this call, so the decoding buffers are freed on every return path, including the one
  // after an exception.
  WhisperStateHandle state(whisper_init_state(context));
  if (!state) return make_error(kContextFailed);
  const whisper_full_params params = decoding_params(language);
  if (samples.empty()) return make_error("Input sample buffer was empty.");
  // whisper.cpp takes the count as an int. At 16 kHz, INT_MAX samples are about 37 hours of sound,
  // and a larger count would not survive the cast below.
  if (samples.size() > static_cast<std::size_t>(INT_MAX)) {
    return make_error("Input sample buffer was too long.");
  }
  int code = 0;
  try {
    code = whisper_full_with_state(context, state.get(), params, samples.data(),
                                   static_cast<int>(samples.size()));
  } catch (const std::exception& e) {
    return make_error(e.what());
  }
  // Gives up ownership without freeing, or the handle's destructor would free the state a second
  // time. This must precede the return for a nonzero code.
  if (code == kStateFreedByWhisper) static_cast<void>(state.release());
  if (code != 0) return make_error(decode_failure_text(code));
  // The text is copied into a string before the state that holds the segments is destroyed.
  return segment_text(state.get());
}

}  // namespace

Result<std::string> transcribe_local(const AppHandle& app, std::span<const float> samples_16k,
                                     const std::string& model_name,
                                     const std::optional<std::string>& language) {
  // A NUL would silently cut the code short on its way into whisper.cpp.
  if (language && language->find('\0') != std::string::npos) {
    return make_error("invalid language code");
  }
  // A model already cached skips the path lookup and the file check entirely.
  if (!cache_holds(model_name)) {
    auto loaded = load_into_cache(app, model_name);
    if (!loaded) return std::move(loaded).take_error();
  }
  // This local handle is held until the decode returns, as `decode` receives a bare pointer.
  auto context = cached_context();
  if (!context) return std::move(context).take_error();
  return decode(context->get(), samples_16k, language);
}

std::future<Result<std::string>> transcribe_local_task(AppHandle app,
                                                       std::vector<float> samples_16k,
                                                       std::string model_name,
                                                       std::optional<std::string> language) {
  // The closure owns what it works on, since the caller may be gone by the time it runs. It is
  // mutable so that the samples can be emptied before it ends.
  return runtime::spawn_blocking([app = std::move(app), samples = std::move(samples_16k),
                                  name = std::move(model_name),
                                  language = std::move(language)]() mutable {
    auto text = transcribe_local(app, samples, name, language);
    // The recording and the decoding state are gone now. What they leave free inside the heap
    // goes back to the system beside the rest of the dictation, not in its way.
    std::vector<float>().swap(samples);
    runtime::spawn_blocking_task(platform::release_free_memory);
    return text;
  });
}

void clear_model_cache() {
  auto& cache = model_cache();
  std::lock_guard lock(cache.mutex);
  // Drops the cache's own handle; a transcription that already took its copy goes on with that.
  cache.entry.reset();
}

}  // namespace talvora
