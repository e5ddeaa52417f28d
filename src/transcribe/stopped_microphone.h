#pragma once
// A recording whose microphone stops under it (the sound server gone, every source removed) ends
// at once: what came before is transcribed, typed and stored as a release would, and the
// dictation ends in the overlay's "error" state with a notice saying the microphone stopped.
#include <cstdint>

#include "audio/recorder.h"
#include "shell/app.h"

namespace talvora {

// Called by the start `ticket` before it stores `recorder`. Holds only a weak reference to the
// application, which owns the recorder.
void end_when_microphone_stops(const AppHandle& app, Recorder& recorder, std::uint64_t ticket);

}  // namespace talvora
