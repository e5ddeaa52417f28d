/*
 * Decides from a fixed table whether the page in a window may call a shell command. The check
 * looks for a rule with the same key whose grant covers the window's label; when the table holds
 * none, the call is refused.
 */
#include "shell/command_permissions.h"

#include <array>
#include <string>

namespace talvora::shell {
namespace {

enum class Grant { Both, MainOnly, OverlayOnly };

struct Rule {
  std::string_view key;
  Grant grant;
};

// Only the commands this shell answers; the full per-window table replaces this list.
constexpr std::array<Rule, 16> kRules{{
    {"plugin:app|name", Grant::Both},
    {"plugin:app|version", Grant::Both},
    {"plugin:event|listen", Grant::Both},
    {"plugin:event|unlisten", Grant::Both},
    {"plugin:window|hide", Grant::Both},
    {"plugin:window|show", Grant::Both},
    {"plugin:window|set_focus", Grant::Both},
    {"plugin:window|close", Grant::MainOnly},
    {"plugin:window|maximize", Grant::MainOnly},
    {"plugin:window|unmaximize", Grant::MainOnly},
    {"plugin:window|minimize", Grant::MainOnly},
    {"plugin:window|toggle_maximize", Grant::MainOnly},
    {"plugin:window|start_dragging", Grant::MainOnly},
    {"plugin:window|set_position", Grant::OverlayOnly},
    {"plugin:opener|open_url", Grant::MainOnly},
    {"plugin:dialog|message", Grant::MainOnly},
}};

// Labels are compared exactly, so a window with a third label gets nothing, not even the commands
// granted to Both.
bool grants(Grant grant, std::string_view label) {
  switch (grant) {
    case Grant::Both:
      return label == "main" || label == "overlay";
    case Grant::MainOnly:
      return label == "main";
    case Grant::OverlayOnly:
      return label == "overlay";
  }
  return false;
}

}  // namespace

// An unknown key and a key granted to another window give the same error. For
// "plugin:window|set_position" from "main" the key matches, OverlayOnly does not cover the label,
// and the loop runs out.
Result<void> check_shell_command_permission(std::string_view window_label, std::string_view key) {
  for (const Rule& rule : kRules) {
    if (rule.key == key && grants(rule.grant, window_label)) return {};
  }
  return make_error("Command " + std::string(key) + " not allowed by ACL");
}

}  // namespace talvora::shell
