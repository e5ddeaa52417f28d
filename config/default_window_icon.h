#pragma once
// The 32 × 32 window icon: a dark rounded square with a small cyan-to-violet voice wave.
#include "config/app_context.h"

namespace talvora {

Icon default_window_icon();

}  // namespace talvora
