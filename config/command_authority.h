#pragma once
// Which shell commands ("plugin:window|close") the page of each window may call, with the
// catalogue of shell permissions that the table was resolved from at build time. Part of the
// application context; read-only after start-up.
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace talvora {

// One permission of a namespace: the commands it allows or denies and the addresses of its scope.
struct ShellPermission {
  std::string_view identifier;
  std::span<const std::string_view> allow;
  std::span<const std::string_view> deny;
  std::span<const std::string_view> scope_urls;
};

struct PermissionManifest {
  std::string_view key;                           // "core:window", "opener", ...
  std::span<const std::string_view> default_set;  // members of the set `default`, in order
  std::span<const ShellPermission> permissions;   // ordered by identifier
};

// "*" stands for any run of characters; everything else matches itself.
bool glob_match(std::string_view pattern, std::string_view text);

class GlobPattern {
 public:
  explicit GlobPattern(std::string text);
  bool matches(std::string_view text) const { return glob_match(text_, text); }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

enum class ExecutionContext { Local };  // the program's own embedded pages; no remote origin

struct CommandGrant {
  ExecutionContext context = ExecutionContext::Local;
  std::vector<GlobPattern> windows;
  std::vector<GlobPattern> webviews;
  std::optional<std::uint64_t> scope;
};

struct CommandScope {
  std::vector<nlohmann::json> allow;
  std::optional<std::vector<nlohmann::json>> deny;
};

using GrantTable = std::map<std::string, std::vector<CommandGrant>, std::less<>>;

struct ResolvedAccess {
  GrantTable allowed;
  GrantTable denied;
  std::map<std::uint64_t, CommandScope> command_scopes;
  std::map<std::string, CommandScope, std::less<>> global_scopes;
};

struct CommandAuthority {
  std::map<std::string_view, PermissionManifest> catalogue;
  ResolvedAccess access;
  bool has_app_manifest = false;  // the program's own commands are not checked

  // Fails with "Command {key} not allowed by ACL" unless a grant covers the calling window.
  Result<void> check(std::string_view window_label, std::string_view key) const;
  // Whether the address matches one of the opener's allowed address patterns.
  bool opener_allows(std::string_view url) const;
};

CommandAuthority build_command_authority();

// The data generated at build time from config/shell_permissions.json.
namespace shell_permission_data {
struct AllowedCommand {
  std::string_view key;
  std::span<const std::string_view> windows;  // one grant per entry, in grant order
};
struct GlobalUrlScope {
  std::string_view ns;
  std::span<const std::string_view> urls;
};
std::span<const PermissionManifest> manifests();
std::span<const AllowedCommand> allowed_commands();
std::span<const GlobalUrlScope> global_scopes();
}  // namespace shell_permission_data

}  // namespace talvora
