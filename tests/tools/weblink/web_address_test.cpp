// What a pasted link becomes, which hosts are private, titles of webpages and the names
// downloads are saved under.
#include <gtest/gtest.h>

#include "base/errors.h"
#include "tools/weblink/link_names.h"
#include "tools/weblink/private_address.h"
#include "tools/weblink/web_address.h"
#include "tools/weblink/weblink.h"

namespace oz::weblink {
namespace {

const std::string NOT_LIKE = NOT_ADDRESS;

std::string normalised_or_error(const std::string& text) {
  try {
    return normalise(text);
  } catch (const UserError& e) {
    return std::string("error: ") + e.what();
  }
}

TEST(Normalise, MakesWebAddressesOrSaysWhyNot) {
  struct Case {
    std::string pasted, expected;
  };
  const Case cases[] = {
      {"example.com/docs/a.pdf", "https://example.com/docs/a.pdf"},
      {"  <https://example.com/a.pdf#page=2>  ", "https://example.com/a.pdf"},
      {"\"'https://example.com'\"", "https://example.com/"},
      {"HTTP://Example.com/Path?q=1", "http://Example.com/Path?q=1"},
      {"example.com:8080/report", "https://example.com:8080/report"},
      {"localhost:8080", "https://localhost:8080/"},
      {"https://[::1]/x", "https://[::1]/x"},
      {"http://192.168.1.1", "http://192.168.1.1/"},
      {"https://user:pw@example.com/a", "https://user:pw@example.com/a"},
      {"", "error: Paste a web address first."},
      {"  <'\"> ", "error: Paste a web address first."},
      {"ftp://example.com/a.pdf", std::string("error: ") + NOT_WEB},
      {"mailto:ann@example.com", std::string("error: ") + NOT_WEB},
      {"javascript:alert(1)", std::string("error: ") + NOT_WEB},
      {"intranet/page", "error: " + NOT_LIKE},
      {"https://exa mple.com/", "error: " + NOT_LIKE},
      {"https:///path", "error: " + NOT_LIKE},
      {"https://example.com:port/", "error: " + NOT_LIKE},
      {"https://[not-v6]/", "error: " + NOT_LIKE},
  };
  for (const Case& c : cases) EXPECT_EQ(normalised_or_error(c.pasted), c.expected) << c.pasted;
}

TEST(PrivateAddresses, ClassesAddressesAsTheRegistriesDo) {
  struct Case {
    const char* address;
    bool is_private;
  };
  const Case cases[] = {
      {"10.1.2.3", true},        {"172.16.0.1", true},     {"172.31.255.255", true}, {"172.32.0.1", false},
      {"192.168.1.1", true},     {"127.0.0.1", true},      {"169.254.10.1", true},   {"0.0.0.0", true},
      {"224.0.0.251", true},     {"240.0.0.1", true},      {"255.255.255.255", true}, {"100.64.0.1", true},
      {"100.128.0.1", false},    {"198.18.0.1", true},     {"192.0.2.7", true},      {"8.8.8.8", false},
      {"93.184.216.34", false},  {"::1", true},            {"::", true},             {"fc00::1", true},
      {"fd12:3456::1", true},    {"fe80::1%eth0", true},   {"ff02::1", true},        {"::ffff:8.8.8.8", true},
      {"::ffff:192.168.1.1", true}, {"64:ff9b::808:808", true}, {"2001:db8::1", true}, {"2002:c0a8:0101::1", true},
      {"2002:0808:0808::1", false}, {"2606:4700::1111", false}, {"[::1]", true},      {"not an address", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_private_ip(c.address), c.is_private) << c.address;

  for (const char* name : {"localhost", "app.localhost", "printer.local", "nas.lan", "router.home"})
    EXPECT_TRUE(is_private(name)) << name;
  Network none;
  none.lookup = [](const std::string&) { return std::vector<std::string>{}; };
  EXPECT_FALSE(is_private("nowhere.example", none)) << "a failed lookup is not private";
  Network mixed;
  mixed.lookup = [](const std::string&) { return std::vector<std::string>{"93.184.216.34", "10.0.0.5"}; };
  EXPECT_TRUE(is_private("Mixed.Example", mixed)) << "one private address of several is enough";
  EXPECT_TRUE(is_private("[::1]", none));
}

TEST(ShownAddress, KeepsSchemeHostAndPathOnly) {
  EXPECT_EQ(shown_address("https://ann:secret@files.example.com:8443/a/b.pdf?token=abc#x"),
            "https://files.example.com:8443/a/b.pdf");
  EXPECT_EQ(shown_address("http://example.com?sig=1"), "http://example.com/");
}

TEST(PageTitle, ReadsTheFirstTitleElement) {
  struct Case {
    std::string html, title;
  };
  const Case cases[] = {
      {"<html><head><title>Annual report</title></head></html>", "Annual report"},
      {"<TITLE lang=\"en\">\n  Fish &amp; chips\t&#8211; &#x263A; &eacute;\n</TiTlE>", "Fish & chips \u2013 \u263A \u00e9"},
      {"<title>A&nbsp;&nbsp;b &unknown; c</title><title>second</title>", "A b &unknown; c"},
      {"<titles>not this</titles><p>none</p>", ""},
      {"<title>never closed", ""},
      {"<title>bad \xff byte</title>", "bad \uFFFD byte"},
      {"<title>" + std::string(200, 'x') + "</title>", std::string(120, 'x')},
  };
  for (const Case& c : cases) EXPECT_EQ(page_title(c.html), c.title) << c.html;
}

TEST(DownloadName, ComesFromTheAnswerOrTheAddress) {
  struct Case {
    std::string disposition, url, name;
  };
  const std::string stem200(200, 'a');
  const Case cases[] = {
      {"", "https://example.com/files/Annual%20Report.pdf?x=1", "Annual Report.pdf"},
      {"attachment; filename=\"report.php\"", "https://example.com/get", "report.pdf"},
      {"attachment; filename=view.ASPX", "https://example.com/get", "view.pdf"},
      {"attachment; filename=notes.txt", "https://example.com/get", "notes.txt.pdf"},
      {"inline; filename=\"plain.pdf\"; filename*=UTF-8''%E2%82%AC%20rates.pdf", "https://example.com/", "\u20ac rates.pdf"},
      {"attachment; filename*=iso-8859-1'en'%E9t%E9.pdf", "https://example.com/", "\u00e9t\u00e9.pdf"},
      {"attachment; filename*0*=UTF-8''Big%20; filename*1=file.pdf", "https://example.com/", "Big file.pdf"},
      {"attachment; filename=\"a\\\"b.pdf\"", "https://example.com/", "a b.pdf"},
      {"attachment; filename=\"../../etc/passwd\"", "https://example.com/", "etc passwd.pdf"},
      {"", "https://docs.example.com/folder/", "docs.example.com.pdf"},
      {"", "https://example.com/page.html", "page.pdf"},
      {"attachment; filename=\"  ...  \"", "https://example.com/x/", "example.com.pdf"},
      {"", "https://example.com/" + stem200 + ".pdf", std::string(146, 'a') + ".pdf"},
  };
  for (const Case& c : cases) EXPECT_EQ(download_name(c.disposition, c.url), c.name) << c.disposition << " " << c.url;
}

TEST(DownloadName, FitsLinuxNamesWithoutCuttingACharacter) {
  std::string cjk;
  for (int i = 0; i < 100; ++i) cjk += "\u6587";  // 3 bytes each: 300 bytes
  std::string name = download_name("attachment; filename*=UTF-8''" + cjk + ".pdf", "https://example.com/");
  EXPECT_LE(name.size() + std::string(" (99999).part").size(), 255u);
  EXPECT_EQ(name.substr(name.size() - 4), ".pdf");
  std::string stem = name.substr(0, name.size() - 4);
  EXPECT_EQ(stem.size() % 3, 0u) << "cut inside a character";
  EXPECT_EQ(stem, cjk.substr(0, stem.size()));
  EXPECT_EQ(cut_name("\u00e9\u00e9\u00e9", 10, 5), "\u00e9\u00e9");
  EXPECT_EQ(clean_name(" .a\x01\x02:|b*? "), "a b");
}

}  // namespace
}  // namespace oz::weblink
