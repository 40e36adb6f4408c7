// The webpage printer against pages served on loopback, under a private X server, with the
// PDF read back by Poppler.
#include "platform/webpage_printer.h"

#include <arpa/inet.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/gtk_thread.h"
#include "platform/webpage_browser.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb_display.h"
#include "tests/support/wait.h"

namespace oz {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The tests look for this title, heading and sentence in the finished PDF, so a change here has to
// be made there too.
constexpr const char* PAGE =
    "<!doctype html><html><head><meta charset='utf-8'><title>Printer Check</title></head>"
    "<body><h1>Harbour timetable</h1><p>The quick brown fox jumps over the lazy dog.</p></body></html>";

// A page that asks the person things while it loads; nobody is there to answer.
constexpr const char* ASKING_PAGE =
    "<!doctype html><html><head><title>Asking</title></head><body><p>Answered without anyone.</p>"
    "<script>alert('hello'); confirm('sure?'); prompt('name?'); window.print();</script></body></html>";

// Runs a program found on the PATH, waits for it and gives back its standard output. A program
// that can't be started gives an empty string and the exit status isn't looked at, so a missing
// tool shows up as a text that isn't found.
std::string output_of(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  gchar* out = nullptr;
  bool ran = g_spawn_sync(nullptr, args.data(), nullptr, GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL), nullptr,
                          nullptr, &out, nullptr, nullptr, nullptr);
  std::string text = ran && out ? out : "";
  g_free(out);
  return text;
}

// This process's browser helpers still running (WebKit's web and network processes).
int browser_children() {
  int count = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    // Process folders are named by their number; the other entries of /proc are passed over.
    if (!std::isdigit(static_cast<unsigned char>(entry.path().filename().string()[0]))) continue;
    std::ifstream file(entry.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The name stands in brackets and may hold brackets itself, so its end is the last one. A
    // process that ended meanwhile leaves the text empty and is skipped below.
    size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos || stat.find("(WebKit") == std::string::npos) continue;
    // In "12 (WebKitWebProces) S 7 ..." the parent's number starts four characters after the
    // closing bracket, and atoi stops at the space behind it, giving 7.
    if (std::atoi(stat.c_str() + name_end + 4) == getpid()) ++count;  // the parent, after ") S "
  }
  return count;
}

// A listening socket that never answers: connections open and then hear nothing.
struct SilentServer {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int port = 0;
  SilentServer() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The port in the address is still 0, so the system picks a free one; getsockname below reads
    // back which.
    bind(fd, reinterpret_cast<sockaddr*>(&address), size);
    // The system completes connections for a listening socket by itself, up to its backlog, so a
    // client gets connected although accept is never called.
    listen(fd, 8);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
  }
  ~SilentServer() { close(fd); }
};

class WebpagePrinterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip here leaves out the test's body but TearDown still runs, with a thread that was never
    // started; hence its joinable check.
    if (test::private_display().empty()) GTEST_SKIP() << "Xvfb is not installed";
    server_.Get("/page", [](const httplib::Request&, httplib::Response& res) { res.set_content(PAGE, "text/html"); });
    server_.Get("/asks", [](const httplib::Request&, httplib::Response& res) { res.set_content(ASKING_PAGE, "text/html"); });
    server_.Get("/jump", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("http://127.0.0.2:" + std::to_string(port_) + "/page");
    });
    // Binding comes before the thread starts, so port_ is set by the time anything can ask for a
    // page.
    port_ = server_.bind_to_any_port("127.0.0.1");
    listening_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(5ms);
  }
  void TearDown() override {
    server_.stop();
    if (listening_.joinable()) listening_.join();
  }

  std::string address(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  // Only this test's own server may be reached; every address asked about is kept.
  WebpagePrint job(const std::string& url, const fs::path& out) {
    // allow is filled in below; reach stays empty unless a test sets it.
    WebpagePrint print{url, out, 30s, {}, {}};
    print.allow = [this](const std::string& asked) {
      // Guards the list in case the printer asks from another thread than the test's own.
      std::lock_guard lock(mu_);
      asked_.push_back(asked);
      return asked.rfind("http://127.0.0.1:", 0) == 0;
    };
    return print;
  }

  test::TempDir dir_{"webpage"};
  httplib::Server server_;
  int port_ = 0;
  std::thread listening_;
  std::mutex mu_;
  std::vector<std::string> asked_;
};

TEST_F(WebpagePrinterTest, PrintsAnA4PdfThatOtherReadersRead) {
  fs::path out = dir_ / "timetable.pdf";
  WebpagePrinted printed = print_webpage(job(address("/page"), out));
  EXPECT_FALSE(printed.refused_host);
  EXPECT_EQ(printed.title, "Printer Check");
  ASSERT_TRUE(fs::exists(out));
  EXPECT_FALSE(fs::exists(dir_ / "timetable.pdf.part"));
  std::string info = output_of({"pdfinfo", out.string()});
  EXPECT_NE(info.find("595 x 842 pts (A4)"), std::string::npos) << info;
  EXPECT_NE(info.find("Printer Check"), std::string::npos) << info;
  std::string text = output_of({"pdftotext", out.string(), "-"});
  EXPECT_NE(text.find("Harbour timetable"), std::string::npos) << text;
  EXPECT_NE(text.find("quick brown fox jumps over the lazy dog"), std::string::npos) << text;
  // A page that pulls nothing in leads to exactly one question, for the page itself.
  EXPECT_EQ(asked_, std::vector<std::string>{address("/page")});
  // Nothing is printed into the half-inch margins.
  std::string boxes = output_of({"pdftotext", "-bbox", out.string(), "-"});
  // Both start far beyond any sheet, so the first word found replaces them. If no word is found,
  // left stays at 1e9 and the check against 60 fails.
  double left = 1e9, top = 1e9;
  for (size_t at = boxes.find("<word "); at != std::string::npos; at = boxes.find("<word ", at + 1)) {
    // Skips the six characters of xMin=" and lets stod stop at the closing quote: xMin="36.5"
    // gives 36.5.
    left = std::min(left, std::stod(boxes.substr(boxes.find("xMin=\"", at) + 6)));
    top = std::min(top, std::stod(boxes.substr(boxes.find("yMin=\"", at) + 6)));
  }
  // pdftotext counts in points, 72 to the inch, so half an inch is 36.
  EXPECT_GE(left, 36.0);
  EXPECT_GE(top, 36.0);
  EXPECT_LT(left, 60.0);
}

// alert, confirm and prompt hold the page's script until they are answered. If one were left
// waiting, the load couldn't finish, and print_webpage would fail instead of writing the text
// looked for here.
TEST_F(WebpagePrinterTest, PagesThatAskStillPrint) {
  fs::path out = dir_ / "asks.pdf";
  print_webpage(job(address("/asks"), out));
  EXPECT_NE(output_of({"pdftotext", out.string(), "-"}).find("Answered without anyone."), std::string::npos);
}

// What the page pulls in goes only where the rule lets it: here the page's own server, not a
// second port on loopback, named or numeric.
TEST_F(WebpagePrinterTest, SubresourcesReachOnlyTheAddressesTheRuleAllows) {
  constexpr const char* SQUARE =
      "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='40'><rect width='40' height='40'/></svg>";
  httplib::Server other;
  std::atomic<int> other_asked{0}, own_asked{0};
  // This handler runs before any route is looked up, so each request to the second port is counted
  // whatever its path.
  other.set_pre_routing_handler([&](const httplib::Request&, httplib::Response& res) {
    ++other_asked;
    res.set_content(SQUARE, "image/svg+xml");
    return httplib::Server::HandlerResponse::Handled;
  });
  int other_port = other.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { other.listen_after_bind(); });
  ASSERT_TRUE(test::wait_until([&] { return other.is_running(); }));
  std::string elsewhere = std::to_string(other_port);
  server_.Get("/own.svg", [&](const httplib::Request&, httplib::Response& res) {
    ++own_asked;
    res.set_content(SQUARE, "image/svg+xml");
  });
  // Four addresses point at the second port: the style, the script and a picture by number, and
  // one more picture by the name localhost. The page's own picture is the one that may load.
  std::string page = "<!doctype html><html><head><title>Pictures</title>"
                     "<link rel='stylesheet' href='http://127.0.0.1:" + elsewhere + "/style.css'>"
                     "<script src='http://127.0.0.1:" + elsewhere + "/script.js'></script></head><body>"
                     "<p>Pictures from two places.</p><img src='/own.svg'>"
                     "<img src='http://127.0.0.1:" + elsewhere + "/picture.svg'>"
                     "<img src='http://localhost:" + elsewhere + "/named.svg'></body></html>";
  server_.Get("/pictures", [&](const httplib::Request&, httplib::Response& res) { res.set_content(page, "text/html"); });

  WebpagePrint print = job(address("/pictures"), dir_ / "pictures.pdf");
  std::mutex seen_mu;
  std::vector<std::string> refused;
  print.reach = [&](const std::string& ip, int port) {
    bool loopback = ip.rfind("127.", 0) == 0 || ip == "::1";
    if (loopback && port != port_) {
      std::lock_guard lock(seen_mu);
      refused.push_back(ip + ":" + std::to_string(port));
    }
    return !loopback || port == port_;
  };
  WebpagePrinted printed = print_webpage(print);
  // The second server is stopped and its thread joined before the next ASSERT: leaving the test
  // with a thread still joinable would end the whole program.
  other.stop();
  serving.join();
  EXPECT_FALSE(printed.refused_host);
  ASSERT_TRUE(fs::exists(dir_ / "pictures.pdf"));
  EXPECT_NE(output_of({"pdftotext", (dir_ / "pictures.pdf").string(), "-"}).find("Pictures from two places."), std::string::npos);
  EXPECT_GE(own_asked, 1) << "the page's own picture is fetched";
  EXPECT_EQ(other_asked, 0) << "nothing reached the second port";
  std::lock_guard lock(seen_mu);
  // How often each of the four addresses is tried is left open, so this asks for a lower bound
  // rather than an exact count.
  EXPECT_GE(refused.size(), 3u) << "the style, the script and the pictures were asked for and refused";
}

TEST_F(WebpagePrinterTest, RefusedRedirectNamesItsHostAndWritesNothing) {
  fs::path out = dir_ / "jump.pdf";
  WebpagePrinted printed = print_webpage(job(address("/jump"), out));
  EXPECT_EQ(printed.refused_host, "127.0.0.2");
  // The whole folder is checked, so a partly written file under another name would fail this too.
  EXPECT_TRUE(fs::is_empty(dir_.path()));
  // The first address and the one it redirects to were each put to the rule.
  EXPECT_EQ(asked_.size(), 2u);
}

TEST_F(WebpagePrinterTest, FailuresAreOneSentenceAndLeaveNoFile) {
  SilentServer silent;
  WebpagePrint quiet = job("http://127.0.0.1:" + std::to_string(silent.port) + "/", dir_ / "quiet.pdf");
  // Shortens job()'s 30 seconds, since this page is certain to run into the limit.
  quiet.timeout = 3s;
  auto started = std::chrono::steady_clock::now();
  try {
    print_webpage(quiet);
    // Reached if nothing was thrown. ADD_FAILURE records the failure and lets the rest of the test
    // go on.
    ADD_FAILURE() << "a silent page printed";
  } catch (const WebpageError& e) {
    EXPECT_STREQ(e.what(), "The webpage took too long to load.");
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, 60s) << "the silent page is given up";

  int closed_port = 0;
  {
    // Leaving the block closes the socket, which frees a port that was just in use, so the next
    // connection to it should be refused at once.
    SilentServer gone;
    closed_port = gone.port;
  }
  try {
    print_webpage(job("http://127.0.0.1:" + std::to_string(closed_port) + "/", dir_ / "closed.pdf"));
    ADD_FAILURE() << "a closed port printed";
  } catch (const WebpageError& e) {
    // The start of the sentence is compared and the rest left open, because the reason after the
    // colon comes from the network library.
    EXPECT_EQ(std::string(e.what()).rfind("The webpage couldn't be loaded: ", 0), 0u) << e.what();
  }

  // The GTK thread itself can't wait for a page it has to make.
  auto queue = platform::gtk_queue();
  ASSERT_TRUE(queue);
  // This runs on the GTK thread itself. Waiting there for the page would stop the loop that has to
  // load it, so the call must be refused instead. The exception is caught inside and handed back
  // as text; an empty answer would mean that nothing was thrown.
  auto answer = queue->call<std::string>([this] {
    try {
      print_webpage(job(address("/page"), dir_ / "inside.pdf"));
    } catch (const WebpageError& e) {
      return std::string(e.what());
    }
    return std::string();
  });
  EXPECT_EQ(answer, "Call from a worker thread (the page is made on the main thread).");
  // Given-up views are released with their browser processes.
  test::wait_until([&] { return browser_children() == 0; });
  EXPECT_EQ(browser_children(), 0);
  EXPECT_TRUE(fs::is_empty(dir_.path()));
}

// In a fresh copy of this program: no window, and no display to start a GTK thread on.
TEST(WebpagePrinterAlone, WithoutWindowOrDisplayItNeedsTheAppWindow) {
  // The threadsafe style starts the program anew for the death test instead of only forking, so a
  // GTK thread started by an earlier test isn't carried over.
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  // The child exits with 0 whether or not print_webpage throws, so it is the sentence on standard
  // error that decides. It is matched as a regular expression, hence the escaped full stop.
  EXPECT_EXIT(
      {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        try {
          print_webpage({"http://127.0.0.1:9/", fs::temp_directory_path() / "never.pdf", 5s, {}, {}});
        } catch (const WebpageError& e) {
          std::fprintf(stderr, "%s\n", e.what());
        }
        std::fflush(stderr);
        _exit(0);
      },
      testing::ExitedWithCode(0), "Making a PDF of a webpage needs the app window\\.");
}

// Dots and spaces at the end of the reason are dropped and one full stop is put back: "Error
// resolving host. .. " ends as "host." again. When nothing is left, as with " . ", the colon goes
// too.
TEST(WebpageLoadMessage, NamesTheReasonWithoutItsTrailingDots) {
  struct Case {
    std::string reason, sentence;
  } cases[] = {
      {"Could not connect: Connection refused", "The webpage couldn't be loaded: Could not connect: Connection refused."},
      {"Error resolving host. .. ", "The webpage couldn't be loaded: Error resolving host."},
      {"", "The webpage couldn't be loaded."},
      {" . ", "The webpage couldn't be loaded."},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::load_message(c.reason), c.sentence) << c.reason;
}

}  // namespace
}  // namespace oz
