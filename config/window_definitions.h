#pragma once
// The program's two windows, in creation order: `main`, then `overlay`.
#include <vector>

#include "config/app_context.h"

namespace talvora {

std::vector<WindowConfig> window_definitions();

}  // namespace talvora
