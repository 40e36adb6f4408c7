/*
 * Checks the small decisions behind the page window without opening one: which files and addresses
 * the page may load, which dropped addresses become paths, and how desktop settings turn into a
 * dark or light answer. Page files are tried against a real temporary folder, since links and
 * folders on disk matter there. The other tests pass plain values in and compare what comes back.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/dark_mode.h"
#include "platform/page_files.h"
#include "platform/web_window.h"
#include "tests/support/temp_dir.h"

namespace oz::platform {
namespace {

namespace fs = std::filesystem;

TEST(PageFiles, OnlyFilesInsideThePageFolder) {
  test::TempDir root("page");
  fs::create_directories(root / "ui" / "css");
  test::write_bytes(root / "ui" / "index.html", "<p>");
  test::write_bytes(root / "ui" / "css" / "a.css", "p{}");
  test::write_bytes(root / "secret.txt", "outside");
  // The link's name lies inside the page folder but its target lies outside, so a check of the
  // spelled path alone would let "/link.txt" through.
  fs::create_symlink(root / "secret.txt", root / "ui" / "link.txt");
  fs::path ui = root / "ui";
  EXPECT_EQ(page_file(ui, "/index.html"), fs::canonical(ui / "index.html"));
  EXPECT_EQ(page_file(ui, "/"), fs::canonical(ui / "index.html"));
  EXPECT_EQ(page_file(ui, "/css/a.css"), fs::canonical(ui / "css" / "a.css"));
  // "/css" and "/css/" exist but are folders: only the bare "/" is answered with index.html.
  for (const char* refused : {"/../secret.txt", "/css/../../secret.txt", "/link.txt", "/css", "/missing.js",
                              "/css/"})
    EXPECT_FALSE(page_file(ui, refused)) << refused;
  EXPECT_EQ(content_type("a/INDEX.HTML"), "text/html; charset=utf-8");
  EXPECT_EQ(content_type("app.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(content_type("blob.bin"), "application/octet-stream");
}

TEST(PageAddress, OnlyThePageItselfMayBeShown) {
  EXPECT_TRUE(allowed_address("orlenzo://app/index.html"));
  EXPECT_TRUE(allowed_address("about:blank"));
  for (const char* refused : {"https://example.com/", "file:///etc/passwd", "orlenzo://other/index.html",
                              "orlenzo://app.evil/", "data:text/html,hi"})
    EXPECT_FALSE(allowed_address(refused)) << refused;
}

TEST(DroppedFiles, FileAddressesBecomePaths) {
  // %20 becomes a space and %C3%9C the two UTF-8 bytes of one letter; entries that aren't file
  // addresses drop out and the rest keep their order.
  EXPECT_EQ(file_paths_from_uris({"file:///tmp/A%20b.pdf", "https://example.com/x.pdf", "file:///home/u/%C3%9C.pdf",
                                  "not a uri"}),
            (std::vector<std::string>{"/tmp/A b.pdf", "/home/u/\xC3\x9C.pdf"}));
}

TEST(DarkMode, PortalValueAndGtkSetting) {
  auto portal = [](GVariant* v) {
    // New GVariants start with a floating reference; sinking it makes it ours, so the unref below
    // releases the value.
    g_variant_ref_sink(v);
    auto dark = dark_from_portal_value(v);
    g_variant_unref(v);
    return dark;
  };
  EXPECT_EQ(portal(g_variant_new_variant(g_variant_new_uint32(1))), true);
  // Nested variants are unwrapped down to the number: 1 is dark, 2 is light, and 0 or another type
  // gives no answer.
  EXPECT_EQ(portal(g_variant_new_variant(g_variant_new_variant(g_variant_new_uint32(2)))), false);
  EXPECT_EQ(portal(g_variant_new_uint32(0)), std::nullopt);
  EXPECT_EQ(portal(g_variant_new_string("dark")), std::nullopt);
  EXPECT_TRUE(dark_from_gtk(true, "Adwaita"));
  EXPECT_TRUE(dark_from_gtk(false, "Adwaita-Dark"));
  EXPECT_FALSE(dark_from_gtk(false, "Adwaita"));
  EXPECT_FALSE(dark_from_gtk(false, ""));
}

}  // namespace
}  // namespace oz::platform
