/*
 * Checks where each branding value comes from: the defaults, a branding file over them and, for a
 * build, environment variables over the file. Blank values never win at any step; the next source
 * down is used. The last test runs the build's own program and loads what it wrote, which ties the
 * two sides together. Environment variables belong to the whole process, so the test that sets
 * them has to clear them again.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "shell/startup/brand.h"
#include "tests/support/temp_dir.h"

namespace oz {
namespace {

Brand brand_from(const std::string& json) {
  test::TempDir dir("brand");
  test::write_bytes(dir / "brand.json", json);
  return load_brand(dir / "brand.json");
}

TEST(Branding, FileValuesOverTheDefaults) {
  Brand b = brand_from(R"({"name": "  Kestrel  ", "ai_name": "", "version": 2, "tagline": null,
                           "publisher": "P", "update_url": "http://plain.example", "extra": "x"})");
  // Spaces around a value are trimmed. The empty and the null value fall back to their defaults,
  // the number 2 becomes the text "2", and the unknown key is ignored.
  EXPECT_EQ(b.name, "Kestrel");
  EXPECT_EQ(b.ai_name, "Vessaro AI");
  EXPECT_EQ(b.version, "2");
  EXPECT_EQ(b.tagline, "PDF and document helper");
  EXPECT_EQ(b.publisher, "P");
  // The address is kept as loaded, but only an https one is offered; a plain http one comes out
  // empty.
  EXPECT_EQ(offered_update_url(b.update_url), "");
  EXPECT_EQ(offered_update_url("https://updates.example/v.json"), "https://updates.example/v.json");
}

TEST(Branding, MissingBlankOrBrokenFilesGiveTheDefaults) {
  // A blank name, JSON cut short and a list in place of a record.
  for (std::string json : {R"({"name": "  "})", "{\"name\": ", "[\"name\"]"}) {
    Brand b = brand_from(json);
    EXPECT_EQ(b.name, "Orlenzo") << json;
    EXPECT_EQ(b.version, "0.1.0") << json;
  }
  EXPECT_EQ(load_brand("/nonexistent/brand.json").name, "Orlenzo");
}

TEST(Branding, FileStem) {
  struct Case {
    const char* name;
    const char* stem;
  };
  // Characters that file names can't hold and control characters are dropped, not replaced, so the
  // long case closes up to Abcdefgh. Dots and spaces go from both ends only. When nothing is left
  // the stem is App.
  for (const Case& c : {Case{"Orlenzo", "Orlenzo"}, Case{"..  .", "App"}, Case{"A<b>:c\"d/e\\f|g?h*", "Abcdefgh"},
                        Case{" .My App. ", "My App"}, Case{"Tab\there\x01", "Tabhere"}, Case{"", "App"}})
    EXPECT_EQ(file_stem(c.name), c.stem) << c.name;
}

TEST(Branding, BuildOverridesFromTheEnvironmentAndTheVersionCheck) {
  test::TempDir dir("brand");
  test::write_bytes(dir / "brand.json", R"({"name": "FromFile", "version": "1.2"})");
  setenv("BRAND_NAME", "  Built  ", 1);
  // Blank, so it does not count as an override; the file has no such value either, and the default
  // is used.
  setenv("BRAND_AI_NAME", "   ", 1);
  Brand b = brand_for_build(dir / "brand.json");
  EXPECT_EQ(b.name, "Built");
  EXPECT_EQ(b.ai_name, "Vessaro AI");
  EXPECT_EQ(b.version, "1.2");
  EXPECT_EQ(brand_command(b, {}), "Built");
  EXPECT_EQ(brand_command(b, {"stem"}), "Built");
  EXPECT_EQ(brand_command(b, {"version"}), "1.2");
  EXPECT_EQ(brand_command(b, {"colour"}), "");
  // Too many parts, a leading letter, an empty part and a suffix. The next valid one shows that
  // four parts and numbers of two digits are accepted.
  for (const char* bad : {"1.2.3.4.5", "v1", "1..2", "1.2-beta"}) {
    setenv("BRAND_VERSION", bad, 1);
    try {
      brand_for_build(dir / "brand.json");
      // Reached only when no error was thrown, which is the failure here.
      ADD_FAILURE() << bad;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), std::string("brand version must look like 1.2.3, not '") + bad + "'");
    }
  }
  setenv("BRAND_VERSION", "10.0.3.1", 1);
  EXPECT_EQ(brand_for_build(dir / "brand.json").version, "10.0.3.1");
  // Left set, these would also be inherited by the program that the next test starts.
  for (const char* var : {"BRAND_NAME", "BRAND_AI_NAME", "BRAND_VERSION"}) unsetenv(var);
}

// The build's own step: the program the build runs writes what the application then reads.
TEST(Branding, TheBuildStepWritesTheBrandingFile) {
  test::TempDir dir("brand");
  test::write_bytes(dir / "source.json", R"({"tagline": "From the source"})");
  std::string step = "'" + (test::binary_dir() / "orlenzo-brand").string() + "' --from '" +
                     (dir / "source.json").string() + "' --write '" + (dir / "brand.json").string() + "'";
  // The variables stand in front of the command, so they apply to this one run and not to the
  // test's own process.
  ASSERT_EQ(std::system(("BRAND_NAME='Acme PDF' BRAND_VERSION=2.4.1 " + step).c_str()), 0);
  Brand built = load_brand(dir / "brand.json");
  EXPECT_EQ(built.name, "Acme PDF");
  EXPECT_EQ(built.version, "2.4.1");
  EXPECT_EQ(built.tagline, "From the source");
  EXPECT_EQ(built.publisher, "Orlenzo");
  EXPECT_NE(std::system(("BRAND_VERSION=two " + step + " 2>/dev/null").c_str()), 0);  // the build stops
  // The refused run has left the file of the earlier one as it was.
  EXPECT_EQ(load_brand(dir / "brand.json").version, "2.4.1");
}

}  // namespace
}  // namespace oz
