// The page's print sheets in WebKitGTK, the window's engine: pages of two sizes printed by the
// page's window.print() to a PDF file on A4 and on Letter with the print dialog's own margins
// (the dialog's Print to File, without the dialog), read back with pdfinfo and by their pixels.
#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <ostream>
#include <algorithm>
#include <string>
#include <vector>

#include "platform/gtk_thread.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"
#include "tests/support/xvfb_display.h"

namespace oz::print_sheets {
namespace {

namespace fs = std::filesystem;

// The real style sheets and sheet maker; each page's picture is drawn here: white, a black
// frame at its edges and a square in the middle.
constexpr const char* PAGE = R"(<!doctype html><html><head><meta charset="utf-8">
<link rel="stylesheet" href="css/base.css"><link rel="stylesheet" href="css/share.css">
<script src="js/dom.js"></script><script src="js/print_sheets.js"></script></head>
<body><header style="height:300px">The bar</header><main style="height:3000px">The pages on the desk</main>
<div id="print-pages" class="print-pages" aria-hidden="true"></div>
<script>
function picture(w, h) {
  const c = document.createElement('canvas');
  c.width = w * 2; c.height = h * 2;
  const g = c.getContext('2d');
  g.fillStyle = '#fff'; g.fillRect(0, 0, c.width, c.height);
  g.fillStyle = '#000';
  g.fillRect(0, 0, c.width, 8); g.fillRect(0, c.height - 8, c.width, 8);
  g.fillRect(0, 0, 8, c.height); g.fillRect(c.width - 8, 0, 8, c.height);
  g.fillRect(c.width / 2 - 40, c.height / 2 - 40, 80, 80);
  return { src: c.toDataURL(), w, h };
}
const shots = [picture(595, 842), picture(595, 842), picture(612, 792), picture(612, 792)];
const holder = document.getElementById('print-pages');
PrintSheets.fill(holder, shots).then(() => {
  window.print();
  PrintSheets.empty(holder);
});
</script></body></html>)";

std::string output_of(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  gchar* out = nullptr;
  bool ran = g_spawn_sync(nullptr, args.data(), nullptr, GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL),
                          nullptr, nullptr, &out, nullptr, nullptr, nullptr);
  std::string text = ran && out ? out : "";
  g_free(out);
  return text;
}

// A view whose page's print goes to a file, as the print dialog's Print to File with its default margins.
struct SheetPrinter {
  fs::path out;
  std::string paper;
  std::atomic<bool> done{false};
  std::atomic<bool> failed{false};
  std::atomic<bool> stopped{false};
  GtkWidget* window = nullptr;
  WebKitWebContext* context = nullptr;
  WebKitWebView* view = nullptr;

  // A context of its own, made and dropped on the GTK thread: WebKit's default context would be
  // dropped at exit on the main thread, which WebKit refuses with an abort.
  void start() {
    context = webkit_web_context_new_ephemeral();
    view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
    g_signal_connect(view, "print", G_CALLBACK(+[](WebKitWebView*, WebKitPrintOperation* operation, gpointer self) -> gboolean {
                       static_cast<SheetPrinter*>(self)->print(operation);
                       return TRUE;
                     }), this);
    webkit_settings_set_allow_file_access_from_file_urls(webkit_web_view_get_settings(view), TRUE);
    window = gtk_offscreen_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 1024, 700);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(window);
    std::string base = "file://" + (test::source_dir() / "ui").string() + "/";
    webkit_web_view_load_html(view, PAGE, base.c_str());
  }

  void print(WebKitPrintOperation* operation) {
    g_object_ref(operation);
    GtkPrintSettings* settings = gtk_print_settings_new();
    gtk_print_settings_set_printer(settings, "Print to File");
    gchar* uri = g_filename_to_uri(out.c_str(), nullptr, nullptr);
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
    g_free(uri);
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    GtkPageSetup* setup = gtk_page_setup_new();
    GtkPaperSize* size = gtk_paper_size_new(paper.c_str());
    gtk_page_setup_set_paper_size_and_default_margins(setup, size);
    gtk_paper_size_free(size);
    webkit_print_operation_set_print_settings(operation, settings);
    webkit_print_operation_set_page_setup(operation, setup);
    g_object_unref(settings);
    g_object_unref(setup);
    g_signal_connect(operation, "failed", G_CALLBACK(+[](WebKitPrintOperation*, GError*, gpointer self) {
                       static_cast<SheetPrinter*>(self)->failed = true;
                     }), this);
    g_signal_connect(operation, "finished", G_CALLBACK(+[](WebKitPrintOperation* op, gpointer self) {
                       static_cast<SheetPrinter*>(self)->done = true;
                       g_object_unref(op);
                     }), this);
    webkit_print_operation_print(operation);
  }

  void stop() {
    if (window) gtk_widget_destroy(window);  // and the view with it
    if (context) g_object_unref(context);
    window = nullptr;
    context = nullptr;
    stopped = true;
  }
};

// A grey picture read from pdftoppm's PGM.
struct Grey {
  int w = 0, h = 0;
  std::string px;
  unsigned char at(int x, int y) const { return static_cast<unsigned char>(px[size_t(y) * w + x]); }
};

Grey read_pgm(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string magic;
  int maxval = 0;
  Grey g;
  in >> magic >> g.w >> g.h >> maxval;
  in.get();
  g.px.assign(std::istreambuf_iterator<char>(in), {});
  return g;
}

struct Paper {
  const char* name;
  const char* size_line;  // as pdfinfo names a sheet of it
};

void PrintTo(const Paper& paper, std::ostream* os) { *os << paper.name; }

class PrintSheetsTest : public ::testing::TestWithParam<Paper> {};

TEST_P(PrintSheetsTest, OneWhiteSheetPerPageFittedIntoThePrintableArea) {
  if (test::private_display().empty()) GTEST_SKIP() << "Xvfb is not installed";
  auto queue = platform::gtk_queue();
  ASSERT_TRUE(queue);
  test::TempDir dir("sheets");
  auto printer = std::make_shared<SheetPrinter>();
  printer->out = dir / "printed.pdf";
  printer->paper = GetParam().name;
  ASSERT_TRUE(queue->post([printer] { printer->start(); }));
  ASSERT_TRUE(test::wait_until([&] { return printer->done || printer->failed; }));
  ASSERT_TRUE(queue->post([printer] { printer->stop(); }));
  ASSERT_TRUE(test::wait_until([&] { return bool(printer->stopped); }));
  ASSERT_FALSE(printer->failed);

  std::string info = output_of({"pdfinfo", "-f", "1", "-l", "99", printer->out.string()});
  EXPECT_NE(info.find("Pages:           4\n"), std::string::npos) << info;
  for (int n = 1; n <= 4; ++n)
    EXPECT_NE(info.find("Page    " + std::to_string(n) + " size:  " + GetParam().size_line), std::string::npos) << info;

  // The print dialog's own margins for this paper.
  GtkPaperSize* size = gtk_paper_size_new(GetParam().name);
  const double dpi = 30, to_px = dpi / 72;
  const double top = gtk_paper_size_get_default_top_margin(size, GTK_UNIT_POINTS) * to_px;
  const double bottom = gtk_paper_size_get_default_bottom_margin(size, GTK_UNIT_POINTS) * to_px;
  const double left = gtk_paper_size_get_default_left_margin(size, GTK_UNIT_POINTS) * to_px;
  const double right = gtk_paper_size_get_default_right_margin(size, GTK_UNIT_POINTS) * to_px;
  gtk_paper_size_free(size);

  output_of({"pdftoppm", "-r", "30", "-gray", printer->out.string(), (dir / "sheet").string()});
  const double page_ratio[] = {842.0 / 595, 842.0 / 595, 792.0 / 612, 792.0 / 612};
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE("sheet " + std::to_string(n));
    Grey g = read_pgm(dir / ("sheet-" + std::to_string(n) + ".pgm"));
    ASSERT_GT(g.w, 0);
    int x0 = g.w, y0 = g.h, x1 = -1, y1 = -1, grey = 0;
    for (int y = 0; y < g.h; ++y)
      for (int x = 0; x < g.w; ++x) {
        unsigned char v = g.at(x, y);
        if (v < 128) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        if (v >= 100 && v < 230) ++grey;
      }
    ASSERT_GE(x1, 0) << "the page's picture is on its sheet";
    // Inside the printable area, filling it one way, the page's shape kept.
    EXPECT_GE(x0, left - 1.5);
    EXPECT_GE(y0, top - 1.5);
    EXPECT_LE(x1, g.w - right + 1.5);
    EXPECT_LE(y1, g.h - bottom + 1.5);
    double wide = x1 - x0 + 1, high = y1 - y0 + 1;
    double area_w = g.w - left - right, area_h = g.h - top - bottom;
    EXPECT_TRUE(wide >= area_w - 3 || high >= area_h - 3) << wide << " x " << high << " in " << area_w << " x " << area_h;
    EXPECT_NEAR(high / wide, page_ratio[n - 1], 0.04);
    // Around the picture the sheet is white, and no grey fills any of it.
    for (int y = 0; y < g.h; ++y)
      for (int x = 0; x < g.w; ++x)
        if (x < x0 - 1 || x > x1 + 1 || y < y0 - 1 || y > y1 + 1) {
          ASSERT_GE(g.at(x, y), 240) << "at " << x << "," << y;
        }
    EXPECT_LT(grey, g.w * g.h / 40);
  }
}

INSTANTIATE_TEST_SUITE_P(Papers, PrintSheetsTest,
                         ::testing::Values(Paper{GTK_PAPER_NAME_A4, "595 x 842 pts (A4)"},
                                           Paper{GTK_PAPER_NAME_LETTER, "612 x 792 pts (letter)"}),
                         [](const auto& info) { return std::string(info.param.name == std::string(GTK_PAPER_NAME_A4) ? "A4" : "Letter"); });

}  // namespace
}  // namespace oz::print_sheets
