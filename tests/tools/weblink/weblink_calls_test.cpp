// The page calls fetch_link and webpage_to_pdf on a bridge, with the test website and a fake
// webpage printer that writes what a browser's print-to-file writes (a cairo PDF).
#include <gtest/gtest.h>

#include <cairo-pdf.h>
#include <cairo.h>

#include <atomic>
#include <future>

#include "base/files.h"
#include "base/log.h"
#include "shell/bridge/bridge.h"
#include "tests/support/leak_check_off.h"
#include "tests/support/temp_dir.h"
#include "tests/support/web_site.h"
#include "tools/weblink/private_address.h"
#include "tools/weblink/web_address.h"
#include "tools/weblink/weblink_part.h"

namespace oz {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::FixedAnswer;

// An A4 page with words, as a browser prints it through cairo.
void print_with_cairo(const fs::path& out, const std::string& words) {
  // Fontconfig keeps the fonts it found for the life of the process.
  test::LeakCheckOff off;
  cairo_surface_t* surface = cairo_pdf_surface_create(out.c_str(), 595, 842);
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "cairo test printer");
  cairo_t* cr = cairo_create(surface);
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 14);
  cairo_move_to(cr, 36, 60);
  cairo_show_text(cr, words.c_str());
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

std::string shell_output(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  pclose(pipe);
  return out;
}

class WeblinkCalls : public ::testing::Test {
 protected:
  WeblinkCalls() {
    WeblinkSetup setup;
    setup.dest_dir = dir / "Downloads";
    setup.net.lookup = [](const std::string& host) -> std::vector<std::string> {
      if (host == "public.test") return {"127.0.0.1"};
      if (host == "router.test") return {"127.0.0.2"};
      return {};
    };
    setup.net.private_address = [](const std::string& a) { return a != "127.0.0.1" && weblink::is_private_ip(a); };
    setup.net.timeout = 2s;
    setup.printer = [this](const WebpagePrint& job) { return printer(job); };
    add_weblink_part(bridge, setup);
  }

  // Page calls arrive on worker threads.
  Record call(const std::string& name, Record args) {
    return std::async(std::launch::async, [&] { return *bridge.call_by_name(name, args); }).get();
  }

  std::vector<std::string> files() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir / "Downloads", ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  test::TempDir dir{"weblink"};
  test::WebSite site;
  Bridge bridge;
  std::function<WebpagePrinted(const WebpagePrint&)> printer = [](const WebpagePrint& job) {
    print_with_cairo(job.out, "Printed words of the page");
    return WebpagePrinted{std::nullopt, "The page's own title"};
  };
};

TEST_F(WeblinkCalls, FetchLinkDownloadsAndLogsNoQueryOrUserPart) {
  fs::path log_file = dir / "app.log";
  log().attach_file(log_file);
  site.answer("/files/a.pdf", FixedAnswer(200, "application/pdf", test::small_pdf()));
  std::string link = "http://ann:pw@public.test:" + std::to_string(site.port()) + "/files/a.pdf?sig=SECRET";
  Record answer = call("fetch_link", Record::array({link}));
  log().attach_file({});
  ASSERT_TRUE(answer.contains("path")) << answer.dump();
  EXPECT_EQ(answer["status"], "Downloaded to Downloads as a.pdf.");
  std::string logged = read_file(log_file);
  EXPECT_NE(logged.find("downloaded " + (dir / "Downloads" / "a.pdf").string() + " (" +
                        std::to_string(test::small_pdf().size()) + " bytes) from " + site.url("/files/a.pdf")),
            std::string::npos)
      << logged;
  EXPECT_EQ(logged.find("SECRET"), std::string::npos);
  EXPECT_EQ(logged.find("ann:pw"), std::string::npos);

  EXPECT_EQ(call("fetch_link", Record::array({"ftp://x.example/a"}))["error"],
            "Only web addresses (starting https://) can be opened this way.");
  EXPECT_EQ(call("fetch_link", Record::array({site.url("/page", "router.test")})),
            (Record{{"ask_private", true}, {"host", "router.test"}}));
}

TEST_F(WeblinkCalls, WebpageToPdfPrintsNamesAndTagsThePdf) {
  std::string url = site.url("/article?session=SECRET");
  Record answer = call("webpage_to_pdf", Record::array({url, "Rates|fees*\"2026\"."}));
  ASSERT_TRUE(answer.contains("path")) << answer.dump();
  fs::path pdf = answer["path"].get<std::string>();
  EXPECT_EQ(pdf, dir / "Downloads" / "Rates fees 2026.pdf");
  EXPECT_EQ(answer["status"], "Made a PDF of the webpage and saved it in Downloads as Rates fees 2026.pdf.");

  std::string info = shell_output("pdfinfo '" + pdf.string() + "'");
  EXPECT_NE(info.find("Subject:         Made from the webpage " + site.url("/article")), std::string::npos) << info;
  EXPECT_NE(info.find("Creator:         Orlenzo (from a webpage)"), std::string::npos) << info;
  EXPECT_NE(info.find("Title:           The page's own title"), std::string::npos) << info;
  EXPECT_NE(info.find("595 x 842 pts (A4)"), std::string::npos) << info;
  EXPECT_EQ(info.find("SECRET"), std::string::npos);
  EXPECT_NE(shell_output("pdftotext '" + pdf.string() + "' -").find("Printed words of the page"), std::string::npos);
  EXPECT_EQ(std::system(("qpdf --check '" + pdf.string() + "' >/dev/null 2>&1").c_str()), 0) << "the incremental save reads";
}

TEST_F(WeblinkCalls, WebpageNamesAreFreeAndNeverEmpty) {
  for (const char* title : {"", "...", "/:*?|", ""}) call("webpage_to_pdf", Record::array({site.url("/"), title}));
  EXPECT_EQ(files(), (std::vector<std::string>{"Webpage (2).pdf", "Webpage (3).pdf", "Webpage (4).pdf", "Webpage.pdf"}));
}

TEST_F(WeblinkCalls, PrinterFailuresLeaveNoFile) {
  struct Case {
    std::function<WebpagePrinted(const WebpagePrint&)> printer;
    Record answer;
  };
  const Case cases[] = {
      {[](const WebpagePrint& job) {
         write_file(job.out, std::string(150, '%'));
         return WebpagePrinted{};
       },
       Record{{"error", "The webpage couldn't be turned into a PDF."}}},
      {[](const WebpagePrint&) -> WebpagePrinted { throw WebpageError("The webpage took too long to load."); },
       Record{{"error", "The webpage took too long to load."}}},
      {[](const WebpagePrint& job) {
         // The page redirects into the router: the printer asks before following.
         EXPECT_TRUE(job.allow(job.url));
         EXPECT_TRUE(job.allow("about:blank"));
         EXPECT_FALSE(job.allow("http://router.test/login"));
         return WebpagePrinted{"router.test", ""};
       },
       Record{{"ask_private", true}, {"host", "router.test"}}},
      {[](const WebpagePrint& job) {
         EXPECT_FALSE(job.allow("file:///etc/passwd"));
         return WebpagePrinted{"", ""};
       },
       Record{{"error", "The webpage couldn't be loaded."}}},
  };
  for (const Case& c : cases) {
    printer = c.printer;
    EXPECT_EQ(call("webpage_to_pdf", Record::array({site.url("/"), "Page"})), c.answer);
    EXPECT_TRUE(files().empty()) << c.answer.dump();
  }
}

TEST_F(WeblinkCalls, APrivatePageIsAskedAboutUntilAgreedThroughFetchLink) {
  test::WebSite router(std::nullopt, "127.0.0.2");
  router.answer("/status", FixedAnswer(200, "text/html", "<title>Router</title>"));
  std::atomic<int> printed{0};
  std::string url = router.url("/status", "router.test");
  int port = weblink::target_of(url)->port;
  printer = [&](const WebpagePrint& job) {
    ++printed;
    EXPECT_TRUE(job.allow(job.url));
    // What the page pulls in: the agreed address and port only, of this computer's network.
    struct Case {
      const char* address;
      int port;
      bool reached;
    };
    for (const Case& c : {Case{"127.0.0.2", port, true}, Case{"127.0.0.2", port + 1, false}, Case{"127.0.0.3", port, false},
                          Case{"::1", port, false}, Case{"10.0.0.5", 80, false}, Case{"169.254.169.254", 80, false},
                          Case{"fe80::1", port, false}, Case{"192.168.1.1", 443, false}, Case{"93.184.216.34", 443, true}})
      EXPECT_EQ(job.reach(c.address, c.port), c.reached) << c.address << ":" << c.port;
    print_with_cairo(job.out, "router page");
    return WebpagePrinted{};
  };
  EXPECT_EQ(call("webpage_to_pdf", Record::array({url, "Router"})), (Record{{"ask_private", true}, {"host", "router.test"}}));
  EXPECT_EQ(printed, 0);

  EXPECT_EQ(call("fetch_link", Record::array({url, true})), (Record{{"webpage", true}, {"url", url}, {"title", "Router"}}));
  EXPECT_TRUE(call("webpage_to_pdf", Record::array({url, "Router"})).contains("path"));
  EXPECT_EQ(printed, 1);
}

TEST_F(WeblinkCalls, WebpageToPdfNeedsAWorkerThread) {
  Record answer = *bridge.call_by_name("webpage_to_pdf", Record::array({site.url("/"), "Page"}));
  EXPECT_EQ(answer, (Record{{"error", "Making a PDF of a webpage needs the app window."}}));
  EXPECT_TRUE(files().empty());
}

}  // namespace
}  // namespace oz
