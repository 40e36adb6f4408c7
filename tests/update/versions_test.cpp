// Versions compared as numbers, the version texts allowed to name files, and which addresses
// the updates fetch from and offer.
#include <gtest/gtest.h>

#include "update/addresses.h"
#include "update/update_checks.h"
#include "update/versions.h"

namespace oz::update {
namespace {

// Reduces a result to -1, 0 or 1, so the tests depend only on its sign: 7 gives 1 - 0 = 1 and -3
// gives 0 - 1 = -1.
int sign(int n) { return (n > 0) - (n < 0); }

// Missing parts and parts that aren't numbers count as 0, so 1.x.3 equals 1.0.3. In 1.9.9 against
// 1.10 the second parts decide, 9 being less than 10, where a text comparison would say the
// opposite.
TEST(UpdateVersions, CompareAsListsOfWholeNumbers) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  } cases[] = {
      {"1.2", "1.2.0", 0},        {"v1.10", "1.9", 1},   {"V2", "2.0.0.0", 0},  {"1.2.3.4.5", "1.2.3.4", 1},
      {" 0.1 ", "0.1.0", 0},      {"1.x.3", "1.0.3", 0}, {"10.0", "9.99", 1},   {"2.0-beta", "2.0", 0},
      {"1.9.9", "1.10", -1},      {"", "0", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(sign(compare_versions(c.a, c.b)), c.order) << c.a << " vs " << c.b;
}

// Stricter than comparing: "1.2 " with its trailing space is refused here. The length limit is 40
// characters, tested on both sides.
TEST(UpdateVersions, OnlyPlainVersionsMayNameFiles) {
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {"1.2.3", true},     {"2.0.0-beta+7", true}, {"v10", true},          {"9/../../x", false},
      {"1..2", false},     {".1", false},          {"", false},            {std::string(40, '1'), true},
      {std::string(41, '1'), false},               {"1.2 ", false},        {"1\\2", false},
      {"\xC3\xA9", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_safe_version(c.text), c.ok) << c.text;
}

TEST(UpdateAddresses, DownloadsComeOverHttpsOrFromThisComputer) {
  struct Case {
    const char* url;
    bool ok;
  } cases[] = {
      {"https://updates.example.com/App-2.dmg", true},
      {"http://127.0.0.1:8080/d", true},
      {"http://localhost:9/d", true},
      {"http://127.0.0.1/d", true},  // a local service on the standard port
      {"http://[::1]:8080/d", true},
      {"http://127.0.0.1.evil.test:8080/d", false},
      {"http://localhost.evil.test:8080/d", false},
      {"http://example.com:80/d", false},
      {"ftp://example.com/d", false},
      {"not an address", false},
  };
  for (const auto& c : cases) EXPECT_EQ(address_ok(c.url), c.ok) << c.url;
}

// An empty result means no link. A relative address replaces the last part of the base's path, and
// a #fragment is dropped. Under a plain http base the rule is narrower than for downloads:
// localhost is refused both as the base and as the target.
TEST(UpdateAddresses, TheLinkIsResolvedAndKeptOnlyForHttpsOrThisComputer) {
  struct Case {
    const char* base;
    const char* url;
    std::string link;
  } cases[] = {
      {"https://u.example.com/app/version.json", "notes.html", "https://u.example.com/app/notes.html"},
      {"https://u.example.com/app/version.json", "/whats-new#top", "https://u.example.com/whats-new"},
      {"https://u.example.com/v.json", "https://other.example.org/x", "https://other.example.org/x"},
      {"https://u.example.com/v.json", "http://example.com/x", ""},
      {"http://127.0.0.1:9/v.json", "about.html", "http://127.0.0.1:9/about.html"},
      {"http://127.0.0.1:9/v.json", "http://127.0.0.1.evil.test/x", ""},
      {"http://127.0.0.1:9/v.json", "http://localhost:9/about.html", ""},
      {"http://localhost:9/v.json", "about.html", ""},
      {"https://u.example.com/v.json", "javascript:alert(1)", ""},
      {"https://u.example.com/v.json", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(page_link(c.base, c.url), c.link) << c.url;
}

TEST(UpdateNotes, CutAtCharactersNotBytes) {
  std::string e_acute = "\xC3\xA9";
  std::string many;
  for (int i = 0; i < 250; ++i) many += e_acute;
  std::string cut = first_chars(many, 200);
  // Each é takes two bytes, so 200 characters are 400 bytes of the 500. A cut at 200 bytes would
  // keep only 100 characters.
  EXPECT_EQ(cut.size(), 400u);
  EXPECT_EQ(first_chars("short", 200), "short");
}

}  // namespace
}  // namespace oz::update
