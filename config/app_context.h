#pragma once
// The compiled-in application context: identity, window definitions, package information, the
// default window icon, the shell permissions and the embedded page files. Built once at start-up,
// read-only afterwards.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/command_authority.h"

namespace talvora {

struct WindowConfig {
  std::string label;
  bool create = true;
  std::string url;
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> min_width, min_height, max_width, max_height, x, y;
  bool center = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool shadow = true;
  bool drag_drop_enabled = true;
};

struct SemVer {
  unsigned long long major = 0, minor = 0, patch = 0;
  std::string pre_release, build_metadata;
};

struct PackageInfo {
  std::string product_name;
  SemVer version;
  std::string_view authors;
  std::string_view description;
  std::string_view package_name;
};

struct SecurityConfig {
  std::optional<std::string> csp;  // none: pages are served without a policy header
  bool freeze_prototype = false;
  bool dangerous_disable_asset_csp_modification = false;
  bool asset_protocol_enabled = false;
};

struct BuildConfig {
  std::string dev_url;  // parsed and checked when the context is built
  std::string frontend_dist;
};

struct BundleConfig {
  bool active = true;
  std::vector<std::string> icons;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  SecurityConfig security;
  BuildConfig build;
  BundleConfig bundle;
  bool with_global_api = false;
};

struct Icon {
  std::span<const std::uint8_t> rgba;  // static data; rows top first, 4 bytes a pixel
  unsigned width = 0;
  unsigned height = 0;
};

// One embedded page file: its key ("/index.html", "/assets/...") and Brotli-compressed bytes.
struct PageFile {
  std::string_view key;
  std::span<const std::uint8_t> compressed;
};

using PageFileTable = std::vector<PageFile>;

// The page files behind the asset-provider interface: decoded afresh on every request.
class EmbeddedAssets {
 public:
  EmbeddedAssets(PageFileTable files, std::vector<std::string> script_hashes);

  // Decoded bytes, or nothing when the key is absent or its stream does not decode.
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;
  const PageFileTable& list() const { return files_; }
  const std::vector<std::string>& csp_hashes(std::string_view page_key) const;

 private:
  PageFileTable files_;
  std::vector<std::string> script_hashes_;
};

struct AppContext {
  AppConfig config;
  PackageInfo package_info;
  Icon default_window_icon;
  CommandAuthority authority;
  std::shared_ptr<const EmbeddedAssets> assets;
};

// The page files compiled into this executable (generated from the page build).
PageFileTable embedded_page_files();
std::vector<std::string> embedded_script_hashes();

// Throws on a failed check of a constant (the caller turns that into exit status 101).
AppContext build_context(PageFileTable files);

}  // namespace talvora
