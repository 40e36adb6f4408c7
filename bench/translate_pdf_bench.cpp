// Times the translated PDF: make_pdf for 100 pages (a heading, a list, a table and two
// pictures each) against `mutool convert` laying out the same body with the same style
// sheet and pictures, in the same run, with both files' sizes; 100 pages in each of twelve
// scripts against `mutool convert` and `soffice --convert-to pdf` of the same body, with the
// spread between the scripts; the size of one Japanese page; and how long page_pictures holds
// the lock for one page of a LibreOffice letter. Not run by CI.
#include <mupdf/fitz.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/text.h"
#include "bench/bench_util.h"
#include "document/model/pdf_model.h"
#include "document/mupdf/mu_pdf.h"
#include "tests/document/tables/producer_pdfs.h"
#include "tests/support/temp_dir.h"
#include "translate/translate_pdf.h"

namespace {

namespace fs = std::filesystem;
using namespace oz;

// Makes an RGB picture without alpha, three bytes to a pixel, and returns it as PNG bytes.
std::string striped_png(int w, int h) {
  PixmapPtr pix(mu_call([&](fz_context* ctx) noexcept { return fz_new_pixmap(ctx, fz_device_rgb(ctx), w, h, nullptr, 0); }));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Rows are found by the pixmap's stride rather than by w * 3, as a row may be padded. The
      // size_t casts keep the offset out of int arithmetic.
      unsigned char* p = pix->samples + size_t(y) * pix->stride + size_t(x) * 3;
      // Red changes every 8 pixels across and green every 8 down, while blue stays at 90. Pixel
      // (8, 0) is 200, 120, 90.
      p[0] = (x / 8) % 2 ? 200 : 30, p[1] = (y / 8) % 2 ? 40 : 120, p[2] = 90;
    }
  return png_bytes(pix.get());
}

// Builds one set of pages and pictures and gives it to both sides: make_pdf takes it directly,
// mutool gets it as HTML, a style sheet and picture files.
void hundred_pages() {
  test::TempDir dir("tpdf-bench");
  translate::Translations pages;
  translate::PicturesByPage pictures;
  // Two pictures serve all 100 pages. The places below hold the same PNG bytes under names that
  // differ by page, such as p0-1.png and p1-1.png.
  std::string logo = striped_png(240, 80), chart = striped_png(400, 240);
  for (int k = 0; k < 100; ++k) {
    pages[k] = "# Statement " + std::to_string(k + 1) +
               "\n\nDear customer, this page sums up what changed on your account this month.\n\n"
               "- Payments received on time\n- One new standing order\n- Interest paid at the end of the month\n\n"
               "Date | Item | Amount\n01/03 | Rent | 950.00\n05/03 | Groceries | 84.20\n12/03 | Energy bill | 120.75";
    // The rect and the shown size agree: 160 - 40 = 120 wide and 70 - 30 = 40 high, half of the
    // logo's 240 x 80 pixels. The chart below is halved in the same way, from 400 x 240 to 200 x
    // 120.
    translate::PicturePlace top{{40, 30, 160, 70}, "top", "left", 120, 40, logo, "p" + std::to_string(k) + "-1.png"};
    translate::PicturePlace end{{100, 500, 300, 620}, "end", "center", 200, 120, chart, "p" + std::to_string(k) + "-2.png"};
    pictures[k] = {top, end};
  }
  fs::path ours = dir / "ours.pdf";
  // Runs inside this process and writes the same file three times, so the size printed later is
  // that of the last run.
  double ours_ms = bench::median_ms(3, [&] { translate::make_pdf(ours, "Statement.pdf", "English", pages, pictures, "en"); });
  // The same body, style sheet and pictures, laid out and written by MuPDF's own tool.
  std::string html = "<html><body>" + translate::html(pages, pictures) + "</body></html>";
  write_file(dir / "body.html", html);
  std::string css = translate::BODY_STYLE;
  // Paragraphs of class pg begin a new page. The first is exempt, and its rule wins because its
  // selector names one class more.
  css += "p.pg { page-break-before: always } p.pg.first { page-break-before: auto }";
  write_file(dir / "style.css", css);
  // The HTML names the pictures by src without a folder, so the files must lie beside body.html
  // before mutool starts.
  for (const auto& [index, places] : pictures)
    for (const auto& place : places) write_file(dir / place.src, place.png);
  fs::path theirs = dir / "theirs.pdf";
  // Asks for compressed output; otherwise the size comparison below would set our file against
  // uncompressed streams.
  std::vector<std::string> command = {"mutool", "convert", "-U", (dir / "style.css").string(), "-O", "compress",
                                      "-o", theirs.string(), (dir / "body.html").string()};
  // Times the whole process, start-up and file reading included, whereas make_pdf above has no
  // process to start.
  double theirs_ms = bench::median_ms(3, [&] { bench::run(command); });
  bench::row("make_pdf, 100 pages", ours_ms, theirs_ms, "mutool convert -U style.css body.html");
  // Sizes are divided as whole numbers, so they round down: 2,047 bytes print as 1 KB.
  std::printf("%-34s %9zu KB   mutool %9zu KB\n", "  file size", size_t(fs::file_size(ours) / 1024),
              size_t(fs::file_size(theirs) / 1024));
}

// The name is printed in the table, passed to make_pdf as the language and matched against the
// program's argument. The lang code goes to make_pdf and into the lang attribute of the HTML.
struct Script {
  const char* name;
  const char* lang;
  std::string heading, sentence;
};

// The texts differ in length as well as in script, so the spread between rows reflects both. A new
// entry joins the table and the choice by name without other changes, but the printed goals and
// the name twelve_scripts stay as they are.
const Script SCRIPTS[] = {
    {"Japanese", "ja", "\u3054\u6ce8\u6587\u306e\u304a\u77e5\u3089\u305b",
     "\u304a\u554f\u3044\u5408\u308f\u305b\u3044\u305f\u3060\u304d\u3001\u8aa0\u306b\u3042\u308a\u304c\u3068\u3046"
     "\u3054\u3056\u3044\u307e\u3059\u3002\u3054\u6ce8\u6587\u306e\u5546\u54c1\u306f\u660e\u65e5\u767a\u9001\u3044"
     "\u305f\u3057\u307e\u3059\u3002"},
    {"Chinese", "zh-Hans", "\u8d26\u6237\u6708\u5ea6\u62a5\u8868",
     "\u611f\u8c22\u60a8\u7684\u6765\u4fe1\u3002\u60a8\u8ba2\u8d2d\u7684\u5546\u54c1\u5c06\u4e8e\u660e\u5929\u53d1"
     "\u8d27\uff0c\u8bf7\u6ce8\u610f\u67e5\u6536\u3002"},
    {"Korean", "ko", "\uc6d4\uac04 \uacc4\uc88c \uba85\uc138\uc11c",
     "\ubb38\uc758\ud574 \uc8fc\uc154\uc11c \uac10\uc0ac\ud569\ub2c8\ub2e4. \uc8fc\ubb38\ud558\uc2e0 \uc0c1\ud488\uc740 "
     "\ub0b4\uc77c \ubc1c\uc1a1\ub420 \uc608\uc815\uc785\ub2c8\ub2e4."},
    {"Hindi", "hi", "\u092e\u093e\u0938\u093f\u0915 \u0916\u093e\u0924\u093e \u0935\u093f\u0935\u0930\u0923",
     "\u092f\u0939 \u092a\u0943\u0937\u094d\u0920 \u0906\u092a\u0915\u0947 \u0916\u093e\u0924\u0947 \u0915\u093e "
     "\u092e\u093e\u0938\u093f\u0915 \u0938\u093e\u0930\u093e\u0902\u0936 \u0939\u0948 \u092d\u0941\u0917\u0924\u093e\u0928 "
     "\u0938\u092e\u092f \u092a\u0930 \u092a\u094d\u0930\u093e\u092a\u094d\u0924 \u0939\u0941\u090f\u0964"},
    {"Bengali", "bn", "\u09ae\u09be\u09b8\u09bf\u0995 \u09b9\u09bf\u09b8\u09be\u09ac",
     "\u098f\u0987 \u09aa\u09c3\u09b7\u09cd\u09a0\u09be\u099f\u09bf \u0986\u09aa\u09a8\u09be\u09b0 "
     "\u0985\u09cd\u09af\u09be\u0995\u09be\u0989\u09a8\u09cd\u099f\u09c7\u09b0 \u09ae\u09be\u09b8\u09bf\u0995 "
     "\u09b8\u09be\u09b0\u09b8\u0982\u0995\u09cd\u09b7\u09c7\u09aa \u09aa\u09c7\u09ae\u09c7\u09a8\u09cd\u099f "
     "\u09b8\u09ae\u09af\u09bc\u09ae\u09a4\u09cb \u09aa\u09be\u0993\u09af\u09bc\u09be \u0997\u09c7\u099b\u09c7\u0964"},
    {"Tamil", "ta", "\u0bae\u0bbe\u0ba4\u0bbe\u0ba8\u0bcd\u0ba4\u0bbf\u0bb0 \u0b95\u0ba3\u0b95\u0bcd\u0b95\u0bc1",
     "\u0b87\u0ba8\u0bcd\u0ba4 \u0baa\u0b95\u0bcd\u0b95\u0bae\u0bcd \u0b89\u0b99\u0bcd\u0b95\u0bb3\u0bcd "
     "\u0b95\u0ba3\u0b95\u0bcd\u0b95\u0bbf\u0ba9\u0bcd \u0bae\u0bbe\u0ba4\u0bbe\u0ba8\u0bcd\u0ba4\u0bbf\u0bb0 "
     "\u0b9a\u0bc1\u0bb0\u0bc1\u0b95\u0bcd\u0b95\u0bae\u0bcd \u0b86\u0b95\u0bc1\u0bae\u0bcd."},
    {"Thai", "th", "\u0e43\u0e1a\u0e41\u0e08\u0e49\u0e07\u0e22\u0e2d\u0e14\u0e1a\u0e31\u0e0d\u0e0a\u0e35",
     "\u0e02\u0e2d\u0e1a\u0e04\u0e38\u0e13\u0e17\u0e35\u0e48\u0e43\u0e0a\u0e49\u0e1a\u0e23\u0e34\u0e01\u0e32\u0e23"
     "\u0e02\u0e2d\u0e07\u0e40\u0e23\u0e32 \u0e40\u0e23\u0e32\u0e08\u0e30\u0e08\u0e31\u0e14\u0e2a\u0e48\u0e07"
     "\u0e2a\u0e34\u0e19\u0e04\u0e49\u0e32\u0e02\u0e2d\u0e07\u0e04\u0e38\u0e13\u0e20\u0e32\u0e22\u0e43\u0e19"
     "\u0e2a\u0e32\u0e21\u0e27\u0e31\u0e19"},
    {"Arabic", "ar", "\u0643\u0634\u0641 \u0627\u0644\u062d\u0633\u0627\u0628 \u0627\u0644\u0634\u0647\u0631\u064a",
     "\u062a\u0644\u062e\u0635 \u0647\u0630\u0647 \u0627\u0644\u0635\u0641\u062d\u0629 \u0645\u0627 \u062a\u063a\u064a\u0631 "
     "\u0641\u064a \u062d\u0633\u0627\u0628\u0643 \u0647\u0630\u0627 \u0627\u0644\u0634\u0647\u0631 \u0648\u0642\u062f "
     "\u0627\u0633\u062a\u0644\u0645\u0646\u0627 \u0627\u0644\u0645\u062f\u0641\u0648\u0639\u0627\u062a \u0641\u064a "
     "\u0645\u0648\u0639\u062f\u0647\u0627."},
    {"Farsi", "fa", "\u0635\u0648\u0631\u062a\u062d\u0633\u0627\u0628 \u0645\u0627\u0647\u0627\u0646\u0647",
     "\u0627\u06cc\u0646 \u0635\u0641\u062d\u0647 \u062e\u0644\u0627\u0635\u0647 \u062a\u063a\u06cc\u06cc\u0631\u0627\u062a "
     "\u062d\u0633\u0627\u0628 \u0634\u0645\u0627 \u062f\u0631 \u0627\u06cc\u0646 \u0645\u0627\u0647 \u0627\u0633\u062a "
     "\u0648 \u067e\u0631\u062f\u0627\u062e\u062a \u0647\u0627 \u0628\u0647 \u0645\u0648\u0642\u0639 \u062f\u0631\u06cc\u0627\u0641\u062a "
     "\u0634\u062f."},
    {"Hebrew", "he", "\u05d3\u05e3 \u05d7\u05e9\u05d1\u05d5\u05df \u05d7\u05d5\u05d3\u05e9\u05d9",
     "\u05e2\u05de\u05d5\u05d3 \u05d6\u05d4 \u05de\u05e1\u05db\u05dd \u05d0\u05ea \u05d4\u05e9\u05d9\u05e0\u05d5\u05d9\u05d9\u05dd "
     "\u05d1\u05d7\u05e9\u05d1\u05d5\u05e0\u05da \u05d4\u05d7\u05d5\u05d3\u05e9 \u05d5\u05d4\u05ea\u05e9\u05dc\u05d5\u05de\u05d9\u05dd "
     "\u05d4\u05ea\u05e7\u05d1\u05dc\u05d5 \u05d1\u05d6\u05de\u05df."},
    {"Greek", "el", "\u039c\u03b7\u03bd\u03b9\u03b1\u03af\u03b1 \u03ba\u03b1\u03c4\u03ac\u03c3\u03c4\u03b1\u03c3\u03b7",
     "\u0391\u03c5\u03c4\u03ae \u03b7 \u03c3\u03b5\u03bb\u03af\u03b4\u03b1 \u03c3\u03c5\u03bd\u03bf\u03c8\u03af\u03b6\u03b5\u03b9 "
     "\u03c4\u03b9 \u03ac\u03bb\u03bb\u03b1\u03be\u03b5 \u03c3\u03c4\u03bf\u03bd \u03bb\u03bf\u03b3\u03b1\u03c1\u03b9\u03b1\u03c3\u03bc\u03cc "
     "\u03c3\u03b1\u03c2 \u03b1\u03c5\u03c4\u03cc\u03bd \u03c4\u03bf\u03bd \u03bc\u03ae\u03bd\u03b1 \u03ba\u03b1\u03b9 \u03bf\u03b9 "
     "\u03c0\u03bb\u03b7\u03c1\u03c9\u03bc\u03ad\u03c2 \u03b5\u03bb\u03ae\u03c6\u03b8\u03b7\u03c3\u03b1\u03bd \u03b5\u03b3\u03ba\u03b1\u03af\u03c1\u03c9\u03c2."},
    {"Ukrainian", "uk", "\u0429\u043e\u043c\u0456\u0441\u044f\u0447\u043d\u0430 \u0432\u0438\u043f\u0438\u0441\u043a\u0430",
     "\u0426\u044f \u0441\u0442\u043e\u0440\u0456\u043d\u043a\u0430 \u043f\u0456\u0434\u0441\u0443\u043c\u043e\u0432\u0443\u0454 "
     "\u0437\u043c\u0456\u043d\u0438 \u043d\u0430 \u0432\u0430\u0448\u043e\u043c\u0443 \u0440\u0430\u0445\u0443\u043d\u043a\u0443 "
     "\u0446\u044c\u043e\u0433\u043e \u043c\u0456\u0441\u044f\u0446\u044f, \u0430 \u043f\u043b\u0430\u0442\u0435\u0436\u0456 "
     "\u043e\u0442\u0440\u0438\u043c\u0430\u043d\u043e \u0432\u0447\u0430\u0441\u043d\u043e."},
};

// 100 pages of a statement in the script: a heading, paragraphs, a list and a table each.
translate::Translations script_pages(const Script& s) {
  // A page holds the heading six times and the sentence four times. Between pages only the number
  // in the title changes, so a longer run brings in no new letters beyond digits.
  translate::Translations pages;
  for (int k = 0; k < 100; ++k)
    pages[k] = "# " + s.heading + " " + std::to_string(k + 1) + "\n\n" + s.sentence + " " + s.sentence + "\n\n" + s.sentence +
               "\n\n- " + s.heading + "\n- " + s.sentence + "\n- " + s.heading + " 2\n\n" + s.heading + " | 01/03 | 950.00\n" +
               s.heading + " | 05/03 | 84.20\n" + s.heading + " | 12/03 | 120.75";
  return pages;
}

// Milliseconds, the median of three runs for each tool.
struct ScriptTimes {
  double ours, mutool, soffice;
};

// Times the three converters one after another on the same text, in a folder of its own, so no
// output of one script is left for the next.
ScriptTimes time_script(const Script& s) {
  test::TempDir dir("tpdf-bench");
  translate::Translations pages = script_pages(s);
  ScriptTimes t{};
  t.ours = bench::median_ms(3, [&] { translate::make_pdf(dir / "ours.pdf", "Statement.pdf", s.name, pages, {}, s.lang); });
  // The style sits inside the HTML here, not in a separate file, because soffice and mutool read
  // the same document. The charset is stated so that neither has to guess the encoding of the
  // non-Latin text.
  std::string html = "<html><head><meta charset=\"utf-8\"><style>" + std::string(translate::BODY_STYLE) +
                     "p.pg { page-break-before: always } p.pg.first { page-break-before: auto }</style></head><body lang=\"" +
                     s.lang + "\">" + translate::html(pages, {}) + "</body></html>";
  write_file(dir / "body.html", html);
  std::string out = (dir / "mutool.pdf").string(), in = (dir / "body.html").string();
  t.mutool = bench::median_ms(3, [&] { bench::run({"mutool", "convert", "-O", "compress", "-o", out, in}); });
  // A profile of its own in the temporary folder keeps soffice apart from the user's settings and
  // from an office that is already open, which could otherwise take over the conversion.
  std::string profile = "-env:UserInstallation=file://" + (dir / "profile").string();
  std::vector<std::string> soffice = {"soffice", profile, "--headless", "--convert-to", "pdf", "--outdir", (dir / "lo").string(), in};
  bench::run(soffice);  // the profile is made on the first run
  // The profile exists by now, so these runs leave out its creation. They still include the start
  // of the office each time.
  t.soffice = bench::median_ms(3, [&] { bench::run(soffice); });
  return t;
}

void twelve_scripts() {
  std::printf("\n100 pages by script        ours ms  mutool ms  ours/mutool  (goal <= 3x + 250 ms)  soffice ms  ours/soffice (goal < 0.5)\n");
  // Start values that the first script is sure to replace, so it becomes both the fastest and the
  // slowest until another one beats it.
  double fastest = 1e18, slowest = 0;
  const char* slow_name = "";
  for (const Script& s : SCRIPTS) {
    ScriptTimes t = time_script(s);
    // The fixed 250 ms leaves room where mutool is quick: if it needs 100 ms, up to 550 ms is ok;
    // if it needs 1,000 ms, up to 3,250 ms.
    bool near_mutool = t.ours <= 3 * t.mutool + 250;
    std::printf("%-24s %9.0f %10.0f %12.2f  %-22s %11.0f %13.2f\n", s.name, t.ours, t.mutool, t.ours / t.mutool,
                near_mutool ? "ok" : "OVER", t.soffice, t.ours / t.soffice);
    std::fflush(stdout);  // a row as soon as its script is done: soffice takes a while
    if (t.ours < fastest) fastest = t.ours;
    // The time and the name change together, so the line below names the script that the slowest
    // time belongs to.
    if (t.ours > slowest) slowest = t.ours, slow_name = s.name;
  }
  // Compares our own times with each other, not with the other tools. With 400 ms for the fastest
  // and 600 ms for the slowest the spread is 1.50, just within the goal.
  std::printf("spread: slowest (%s) / fastest %.2f   (goal <= 1.5)\n", slow_name, slowest / fastest);
}

// Writes a single page, number 0, without pictures. The same two sentences are repeated twelve
// times, so the page is filled while the number of different characters stays small.
void japanese_page() {
  test::TempDir dir("tpdf-bench");
  std::string text = "# \u3054\u6ce8\u6587\u306e\u304a\u77e5\u3089\u305b\n\n";
  for (int k = 0; k < 12; ++k)
    text += "\u304a\u554f\u3044\u5408\u308f\u305b\u3044\u305f\u3060\u304d\u3001\u8aa0\u306b\u3042\u308a\u304c\u3068\u3046\u3054\u3056\u3044\u307e\u3059\u3002"
            "\u3054\u6ce8\u6587\u306e\u5546\u54c1\u306f\u660e\u65e5\u767a\u9001\u3044\u305f\u3057\u307e\u3059\u3002\n\n";
  fs::path pdf = dir / "ja.pdf";
  translate::make_pdf(pdf, "\u6ce8\u6587.pdf", "Japanese", {{0, text}}, {}, "ja");
  // The goal is printed for the reader and not checked: a larger file changes neither the output's
  // wording nor the exit code. As above, the size rounds down, so 50 KB can stand for nearly 51.
  std::printf("%-34s %9zu KB   (goal: under 50 KB)\n", "one Japanese page", size_t(fs::file_size(pdf) / 1024));
}

// The logo is embedded in the HTML as base64, so the letter needs no picture file beside it when
// it is turned into a PDF.
void letter_pictures() {
  std::string logo = base64(striped_png(320, 96));
  fs::path letter = test::writer_pdf("<html><body><p><img src=\"data:image/png;base64," + logo +
                                     "\" width=\"320\" height=\"96\"></p><p>Dear customer, thank you for your order.</p></body></html>");
  // Making the letter and opening it stay outside the timer. The five runs share this one model,
  // so a result that it kept from the first run would make the later ones quicker.
  PdfModel model(letter);
  // Covers the whole call for page 0, and the pictures it returns are thrown away.
  double ms = bench::median_ms(5, [&] { translate::page_pictures(model, 0); });
  std::printf("%-34s %9.1f ms   (goal: under 100 ms)\n", "page_pictures, one letter page", ms);
}

}  // namespace

// With a script's name, only that script's make_pdf, five times (for a profiler).
int main(int argc, char** argv) {
  // The name must match an entry exactly, capitals included, as in "Japanese". Any other word runs
  // nothing, prints nothing and still returns 0.
  if (argc > 1) {
    for (const Script& s : SCRIPTS)
      if (std::string(argv[1]) == s.name) {
        test::TempDir dir("tpdf-bench");
        // Built before the timer starts, so a measured run holds make_pdf and not the joining of
        // the strings.
        translate::Translations pages = script_pages(s);
        std::printf("%s: %.0f ms\n", s.name, bench::median_ms(5, [&] { translate::make_pdf(dir / "ours.pdf", "Statement.pdf", s.name, pages, {}, s.lang); }));
      }
    return 0;
  }
  // The parts share no files or state, so one can be left out or moved without touching the
  // others. Each prints its own result when it is done.
  hundred_pages();
  twelve_scripts();
  japanese_page();
  letter_pictures();
  return 0;
}
