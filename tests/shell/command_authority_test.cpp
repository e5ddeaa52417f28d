// The shell permission catalogue, the per-window command table resolved from it, and the check.
#include "config/command_authority.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace talvora {
namespace {

// Built once on first use and shared by the tests. It lives until the program ends, so pointers
// and string views into it stay valid throughout a test.
const CommandAuthority& authority() {
  static const CommandAuthority built = build_command_authority();
  return built;
}

// Lists the window patterns of one command across its grants, in table order and with repeats
// kept. A key that is not in the table makes at() throw, which fails the calling test.
std::vector<std::string> grant_windows(const std::string& key) {
  std::vector<std::string> windows;
  for (const CommandGrant& grant : authority().access.allowed.at(key)) {
    // Along the way each grant must be local, name no webviews and carry no scope. These are
    // EXPECT checks because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(grant.context, ExecutionContext::Local);
    EXPECT_TRUE(grant.webviews.empty());
    EXPECT_FALSE(grant.scope.has_value());
    for (const GlobPattern& pattern : grant.windows) windows.push_back(pattern.text());
  }
  return windows;
}

// Builds the key the command table uses, without the "core:" prefix: "core:window" and "set_focus"
// give "plugin:window|set_focus", while "dialog" stays as it is.
std::string command_key(std::string_view ns, std::string_view command) {
  std::string_view short_ns = ns.substr(0, 5) == "core:" ? ns.substr(5) : ns;
  return "plugin:" + std::string(short_ns) + "|" + std::string(command);
}

// Returns a pointer into the manifest, valid as long as the manifest is, or null when no
// permission has this identifier. Callers check for null before they use it.
const ShellPermission* find_permission(const PermissionManifest& manifest, std::string_view id) {
  for (const ShellPermission& p : manifest.permissions) {
    if (p.identifier == id) return &p;
  }
  return nullptr;
}

TEST(ShellPermissionCatalogue, HasThirteenManifestsWithTheirPermissionCounts) {
  const std::vector<std::pair<std::string_view, std::size_t>> expected{
      {"core", 0},          {"core:app", 30},     {"core:event", 8},     {"core:image", 10},
      {"core:menu", 44},    {"core:path", 16},    {"core:resources", 2}, {"core:tray", 24},
      {"core:webview", 36}, {"core:window", 156}, {"dialog", 10},        {"global-shortcut", 10},
      {"opener", 7}};
  // Must stop the test on a mismatch, since the loop below advances the catalogue's iterator once
  // per expected entry and could run past the end.
  ASSERT_EQ(authority().catalogue.size(), expected.size());
  auto it = authority().catalogue.begin();
  for (const auto& [key, count] : expected) {
    // Both sequences are walked side by side, so the catalogue's order is checked along with the
    // counts.
    EXPECT_EQ(it->first, key);
    EXPECT_EQ(it->second.permissions.size(), count) << key;
    ++it;
  }
}

TEST(ShellPermissionCatalogue, PermissionsAreOrderedAllowBeforeDenyAndPairedPerCommand) {
  const PermissionManifest& window = authority().catalogue.at("core:window");
  const ShellPermission* focus = find_permission(window, "allow-set-focus");
  ASSERT_NE(focus, nullptr);
  EXPECT_EQ(std::vector<std::string_view>(focus->allow.begin(), focus->allow.end()),
            std::vector<std::string_view>{"set_focus"});
  EXPECT_TRUE(focus->deny.empty());
  for (const PermissionManifest* manifest :
       {&window, &authority().catalogue.at("dialog"), &authority().catalogue.at("opener")}) {
    for (std::size_t i = 1; i < manifest->permissions.size(); ++i) {
      // Strictly less means sorted and free of duplicates. As "allow-" sorts before "deny-", it
      // also puts the allowing permissions first.
      EXPECT_LT(manifest->permissions[i - 1].identifier, manifest->permissions[i].identifier);
    }
  }
  const PermissionManifest& dialog = authority().catalogue.at("dialog");
  // The permission's name and its command differ: allow-confirm grants "message". The table test
  // below accordingly expects no "plugin:dialog|confirm" key.
  const ShellPermission* confirm = find_permission(dialog, "allow-confirm");
  ASSERT_NE(confirm, nullptr);
  EXPECT_EQ(std::vector<std::string_view>(confirm->allow.begin(), confirm->allow.end()),
            std::vector<std::string_view>{"message"});
  const ShellPermission* urls =
      find_permission(authority().catalogue.at("opener"), "allow-default-urls");
  ASSERT_NE(urls, nullptr);
  // This permission allows no command by itself and only contributes addresses to a scope.
  EXPECT_TRUE(urls->allow.empty() && urls->deny.empty());
  EXPECT_EQ(urls->scope_urls.size(), 4u);
  EXPECT_TRUE(authority().catalogue.at("global-shortcut").default_set.empty());
}

TEST(ShellCommandTable, HoldsTheCoreDefaultSetsAndTheWindowDialogAndOpenerGrants) {
  const auto& allowed = authority().access.allowed;
  // With the 92 core keys counted below, 15 are left for the other window, dialog and opener
  // grants. A change to either set has to adjust these numbers.
  EXPECT_EQ(allowed.size(), 107u);
  std::set<std::string> core_keys;
  for (std::string_view member : authority().catalogue.at("core").default_set) {
    // Cuts at the last colon, because the namespace contains one itself: a member of the form
    // "core:window:x" yields "core:window".
    const std::string_view ns = member.substr(0, member.rfind(':'));
    const PermissionManifest& manifest = authority().catalogue.at(ns);
    for (std::string_view id : manifest.default_set) {
      const ShellPermission* permission = find_permission(manifest, id);
      ASSERT_NE(permission, nullptr) << id;
      // A set, so a command that several permissions allow counts once.
      for (std::string_view command : permission->allow) core_keys.insert(command_key(ns, command));
    }
  }
  EXPECT_EQ(core_keys.size(), 92u);
  for (const std::string& key : core_keys) EXPECT_TRUE(allowed.count(key)) << key;
  // Commands that must stay out of the table, some of them in namespaces whose other commands are
  // granted, such as window and opener.
  for (const char* absent :
       {"plugin:app|default_window_icon", "plugin:app|app_hide", "plugin:window|center",
        "plugin:window|set_size", "plugin:window|unminimize", "plugin:webview|print",
        "plugin:opener|open_path", "plugin:dialog|confirm", "plugin:global-shortcut|register"}) {
    EXPECT_FALSE(allowed.count(absent)) << absent;
  }
  EXPECT_TRUE(authority().access.denied.empty());
  EXPECT_TRUE(authority().access.command_scopes.empty());
}

// A window appears once per grant that covers the command, so "main" twice means two separate
// grants. The comparison is by position, and main's grants have to come before the overlay's.
TEST(ShellCommandTable, GrantsInOrderMainBeforeOverlay) {
  using Windows = std::vector<std::string>;
  const std::vector<std::pair<std::string, Windows>> cases{
      {"plugin:app|version", {"main", "main", "overlay"}},
      {"plugin:event|listen", {"main", "main", "overlay", "overlay"}},
      {"plugin:webview|webview_size", {"main", "main", "overlay", "overlay"}},
      {"plugin:window|is_maximized", {"main", "main", "overlay"}},
      {"plugin:image|new", {"main", "overlay"}},
      {"plugin:window|show", {"main", "overlay"}},
      {"plugin:window|close", {"main"}},
      {"plugin:window|start_dragging", {"main"}},
      {"plugin:window|set_position", {"overlay"}},
      {"plugin:dialog|message", {"main"}},
      {"plugin:opener|open_url", {"main"}},
  };
  for (const auto& [key, windows] : cases) EXPECT_EQ(grant_windows(key), windows) << key;
}

TEST(ShellCommandCheck, AllowsOnlyWhatTheCallingWindowIsGranted) {
  struct Case {
    const char* window;
    const char* key;
    bool allowed;
  };
  // The same command is tried from both windows where their grants differ. "mainx" shows that a
  // label has to match in full and not just by its beginning, and "other" that an unknown window
  // gets nothing.
  const Case cases[] = {
      {"main", "plugin:window|close", true},
      {"overlay", "plugin:window|close", false},
      {"main", "plugin:window|set_position", false},
      {"overlay", "plugin:window|set_position", true},
      {"overlay", "plugin:event|listen", true},
      {"main", "plugin:window|toggle_maximize", true},
      {"overlay", "plugin:opener|open_url", false},
      {"main", "plugin:window|set_size", false},
      {"main", "plugin:global-shortcut|register", false},
      {"other", "plugin:event|listen", false},
      {"mainx", "plugin:window|close", false},
  };
  for (const Case& c : cases) {
    auto outcome = authority().check(c.window, c.key);
    EXPECT_EQ(outcome.ok(), c.allowed) << c.window << " " << c.key;
    // Only a refused call has an error to read. Its text names the command but not the window.
    if (!c.allowed) {
      EXPECT_EQ(outcome.error(), std::string("Command ") + c.key + " not allowed by ACL");
    }
  }
}

// The address must match from its first character, so a leading space is refused, and "https:"
// without the slashes is not enough. The file and javascript schemes are refused as well.
TEST(ShellCommandCheck, OpenerScopeAllowsWebMailAndPhoneAddressesOnly) {
  const std::vector<std::pair<std::string, bool>> cases{
      {"https://talvora.dev/login", true},
      {"http://127.0.0.1:8080/", true},
      {"mailto:someone@example.com", true},
      {"tel:+4912345", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"https:", false},
      {" https://talvora.dev", false},
      {"", false},
  };
  for (const auto& [url, allowed] : cases) {
    EXPECT_EQ(authority().opener_allows(url), allowed) << url;
  }
}

// A star may stand for nothing, as "*" against the empty text shows, but the pattern has to cover
// the whole text: "a*c" fails on "abcd" because of the "d" left over.
TEST(GlobMatch, StarStandsForAnyRun) {
  struct Case {
    const char* pattern;
    const char* text;
    bool matches;
  };
  const Case cases[] = {
      {"main", "main", true},   {"main", "overlay", false},    {"main", "main2", false},
      {"*", "", true},          {"a*c", "abbbc", true},        {"a*c", "abcd", false},
      {"*://*", "x://y", true}, {"http://*", "http:/", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(glob_match(c.pattern, c.text), c.matches) << c.pattern << " ~ " << c.text;
  }
}

}  // namespace
}  // namespace talvora
