#pragma once
#include "core/result.h"
#include "shell/builder.h"

namespace talvora {

// Puts the program together in its fixed order and gives the main thread to the event loop.
[[noreturn]] void run();

// Called once when the event loop starts, after both windows exist.
Result<void> setup_app(shell::App& app);

}  // namespace talvora
