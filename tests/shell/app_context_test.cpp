// The compiled-in context: identity, version check, the two windows in creation order.
#include <gtest/gtest.h>

#include <stdexcept>

#include "config/app_config.h"
#include "config/semver.h"

namespace talvora {
namespace {

TEST(AppContext, CarriesIdentityVersionAndPackageInformation) {
  AppContext context = build_context(embedded_page_files());
  EXPECT_EQ(context.config.product_name, "Talvora");
  EXPECT_EQ(context.config.version, "0.1.10");
  EXPECT_EQ(context.config.identifier, "dev.talvora.app");
  const SemVer& v = context.package_info.version;
  // The patch number 10 also shows that each part is read as a whole number and not digit by
  // digit.
  EXPECT_EQ(std::tie(v.major, v.minor, v.patch), std::make_tuple(0ull, 1ull, 10ull));
  EXPECT_TRUE(v.pre_release.empty() && v.build_metadata.empty());
  EXPECT_EQ(context.package_info.description,
            "Talvora \xE2\x80\x94 voice-to-text dictation for developers");
  EXPECT_FALSE(context.config.security.csp.has_value());
  EXPECT_EQ(context.config.build.dev_url, "http://localhost:1422/");
  EXPECT_EQ(context.config.bundle.icons.size(), 5u);
  // 32 by 32 pixels with four bytes each, 4096 in all. This has to hold before the next lines
  // index into the data.
  ASSERT_EQ(context.default_window_icon.rgba.size(), 32u * 32u * 4u);
  // Byte 3 is the alpha of the first pixel.
  EXPECT_EQ(context.default_window_icon.rgba[3], 0) << "corner pixels are clear";
  // Row 16, column 16 is pixel 528, whose alpha lies at byte 528 * 4 + 3 = 2115. It is opaque,
  // unlike the corner.
  EXPECT_EQ(context.default_window_icon.rgba[(16 * 32 + 16) * 4 + 3], 255);
  ASSERT_TRUE(context.assets);
  // Assets are looked up with a leading slash, while the window's url is "index.html" without one.
  EXPECT_TRUE(context.assets->get("/index.html").has_value());
}

TEST(AppContext, DefinesMainThenOverlay) {
  AppContext context = build_context(embedded_page_files());
  // Stops the test before the two index accesses below if a window is missing.
  ASSERT_EQ(context.config.windows.size(), 2u);
  const WindowConfig& main = context.config.windows[0];
  const WindowConfig& overlay = context.config.windows[1];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.url, "index.html");
  EXPECT_EQ(main.title, "Talvora");
  // The minimum sizes are optional values and are dereferenced here, so the main window must
  // define both.
  EXPECT_EQ(std::make_tuple(main.width, main.height, *main.min_width, *main.min_height),
            std::make_tuple(1100.0, 740.0, 880.0, 580.0));
  EXPECT_TRUE(main.center && main.visible && main.focus && main.resizable && main.shadow);
  // False only if each of these flags is false. The overlay's check below works the same way.
  EXPECT_FALSE(main.decorations || main.transparent || main.always_on_top || main.skip_taskbar);

  EXPECT_EQ(overlay.label, "overlay");
  EXPECT_EQ(overlay.url, "overlay.html");
  EXPECT_EQ(overlay.title, "Talvora Capture");
  EXPECT_EQ(std::make_tuple(overlay.width, overlay.height), std::make_tuple(240.0, 88.0));
  // The overlay sets no minimum width, so this one must not be dereferenced.
  EXPECT_FALSE(overlay.min_width.has_value());
  EXPECT_TRUE(overlay.transparent && overlay.always_on_top && overlay.skip_taskbar &&
              overlay.focusable);
  EXPECT_FALSE(overlay.resizable || overlay.visible || overlay.focus || overlay.decorations ||
               overlay.shadow || overlay.center);
}

TEST(VersionCheck, AcceptsSemanticVersionsOnly) {
  struct Case {
    const char* text;
    bool valid;
  };
  // The refused texts include leading zeros both in the core ("01.1.0") and in a numeric
  // pre-release part ("1.0.0-01"), an empty pre-release and a "v" prefix.
  for (const Case& c :
       {Case{"0.1.10", true}, Case{"1.2.3-rc.1+build.5", true}, Case{"1.0.0-alpha", true},
        Case{"0.1", false}, Case{"0.1.10.2", false}, Case{"01.1.0", false}, Case{"1.0.0-01", false},
        Case{"1.0.0-", false}, Case{"v1.0.0", false}, Case{"", false}}) {
    EXPECT_EQ(parse_semver(c.text).has_value(), c.valid) << c.text;
  }
  // build_context turns a bad constant into an exception, which start-up ends with status 101.
  EXPECT_THROW(checked_version("0.1"), std::runtime_error);
  EXPECT_THROW(checked_url("localhost:1422"), std::runtime_error);
  EXPECT_EQ(checked_url("http://localhost:1422/"), "http://localhost:1422/");
}

}  // namespace
}  // namespace talvora
