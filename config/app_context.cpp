/*
 * Assembles the application context from constants, generated tables and the caller's page files;
 * a failed check throws, so no partly filled context is returned.
 */
#include "config/app_context.h"

#include "config/app_config.h"
#include "config/default_window_icon.h"

namespace talvora {

AppContext build_context(PageFileTable files) {
  AppContext context;
  context.config = make_app_config();
  // The assets are immutable and shared, so copying the context does not copy the page files.
  context.assets =
      std::make_shared<const EmbeddedAssets>(std::move(files), embedded_script_hashes());
  context.package_info.product_name = std::string(kProductName);
  context.package_info.version = checked_version(kVersionText);
  context.package_info.authors = "Kestrune";
  context.package_info.description = "Talvora \u2014 voice-to-text dictation for developers";
  context.package_info.package_name = "talvora";
  context.authority = build_command_authority();
  context.default_window_icon = default_window_icon();
  return context;
}

}  // namespace talvora
