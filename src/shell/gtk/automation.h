#pragma once
// Lets WebKitWebDriver drive the real program when it is started with `--automation`.
#include <webkit2/webkit2.h>

namespace talvora::shell {

class ShellBackend;

// True when the process was started with `--automation` or TALVORA_AUTOMATION=1.
bool automation_requested();

// Allows automation on the context and hands the driver the main window's view.
void enable_automation(WebKitWebContext* context, ShellBackend& backend);

}  // namespace talvora::shell
