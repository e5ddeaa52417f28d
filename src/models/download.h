#pragma once
// Downloading a catalogue model into the models folder, with a progress event per written
// chunk, and cancelling it.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/result.h"
#include "shell/app.h"

namespace talvora {

inline constexpr char kModelDownloadEvent[] = "model-download";

struct DownloadProgress {
  std::string name;
  std::uint64_t bytes = 0;
  std::uint64_t total = 0;  // the announced length, 0 when none was announced
  bool done = false;
  std::optional<std::string> error;
};

nlohmann::ordered_json download_progress_to_json(const DownloadProgress& progress);

// Command `download_model`: answers once the model file is in place, or with the failure. A
// download that got under way ends with one event: done, error "cancelled", or error the
// failure's text (its part file then removed).
Result<void> download_model(const AppHandle& app, const std::string& name);
// Command `cancel_download`: a running download of that name stops before its next chunk.
void cancel_download(const std::string& name);
// At the program's end: every running download stops as a cancel stops it (its part file
// removed); each holds the end until it has.
void cancel_downloads_at_end();

// The download itself, from the repository at `base_url` (`kModelBaseUrl` for the command).
// The address is a parameter rather than configuration, so nothing outside the program can
// redirect where model files come from; tests pass their loopback server's address.
Result<void> download_model_from(const AppHandle& app, const std::string& name,
                                 const std::string& base_url);

}  // namespace talvora
