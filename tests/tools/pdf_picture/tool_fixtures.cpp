/*
 * Builds PDF, JPEG and PNG inputs for tests and reads the tools' results back through outside
 * programs. The PDF builders prepare pixels and page content as C++ strings first, turn them into
 * MuPDF objects inside mu_try, and serialise the document once its pages are in. Two more PDFs
 * come from Ghostscript and pdfLaTeX, run through program_output, which the readers at the end
 * also use. The noise seeds are fixed, so the same arguments ask for the same picture each time.
 */
#include "tests/tools/pdf_picture/tool_fixtures.h"

#include <gtest/gtest.h>
#include <vips/vips8>

#include <cstring>
#include <regex>
#include <sstream>

#include "base/files.h"
#include "document/mupdf/mu_pdf.h"
#include "tests/support/temp_dir.h"
#include "tools/child_process.h"
#include "tools/task_safe.h"
#include "document/pictures/image_open.h"

namespace oz::test {

namespace fs = std::filesystem;

namespace {

// Builders run inside mu_try: plain MuPDF calls only.

pdf_obj* helvetica(fz_context* ctx, pdf_document* doc) {
  // The font object in the document outlives this handle, so the handle is dropped on success and
  // on failure alike. The caller owns the returned reference and must drop it.
  fz_font* font = fz_new_base14_font(ctx, "Helvetica");
  pdf_obj* ref = nullptr;
  fz_try(ctx) ref = pdf_add_simple_font(ctx, doc, font, PDF_SIMPLE_ENCODING_LATIN);
  fz_always(ctx) fz_drop_font(ctx, font);
  fz_catch(ctx) fz_rethrow(ctx);
  return ref;
}

// pdf_add_page only creates the page object; pdf_insert_page puts it in the page tree, and -1
// appends it, so pages keep the order of the calls. The resources stay the caller's to drop.
void add_page(fz_context* ctx, pdf_document* doc, fz_rect media, int rotation, pdf_obj* resources,
              const char* content) {
  fz_buffer* contents = fz_new_buffer_from_copied_data(ctx, (const unsigned char*)content, strlen(content));
  pdf_obj* page = nullptr;
  // MuPDF errors leave by longjmp. Because `page` is assigned inside the try and read in
  // fz_always, it needs fz_var, or the cleanup could see an old value and leak the page.
  fz_var(page);
  fz_try(ctx) {
    page = pdf_add_page(ctx, doc, media, rotation, resources, contents);
    pdf_insert_page(ctx, doc, -1, page);
  }
  fz_always(ctx) {
    pdf_drop_obj(ctx, page);
    fz_drop_buffer(ctx, contents);
  }
  fz_catch(ctx) fz_rethrow(ctx);
}

std::string write(pdf_document* doc) {
  pdf_write_options options = pdf_default_write_options;
  // Streams added raw, such as page content and add_raw_image's pixels, are compressed only here.
  options.do_compress = 1;
  return write_pdf_bytes(doc, options);
}

// Takes an encoded file, not pixels: MuPDF recognises the format from the bytes and reads the size
// and colour space from them. The caller drops the returned reference.
pdf_obj* add_image_bytes(fz_context* ctx, pdf_document* doc, const std::string& bytes) {
  fz_buffer* data = fz_new_buffer_from_copied_data(ctx, (const unsigned char*)bytes.data(), bytes.size());
  fz_image* image = nullptr;
  pdf_obj* ref = nullptr;
  fz_var(image);
  fz_try(ctx) {
    image = fz_new_image_from_buffer(ctx, data);
    ref = pdf_add_image(ctx, doc, image);
  }
  fz_always(ctx) {
    fz_drop_image(ctx, image);
    fz_drop_buffer(ctx, data);
  }
  fz_catch(ctx) fz_rethrow(ctx);
  return ref;
}

// An uncompressed image: colour space `cs`, or a stencil mask when null.
pdf_obj* add_raw_image(fz_context* ctx, pdf_document* doc, int w, int h, pdf_obj* cs, const std::string& data) {
  // The size of a new dictionary is a starting capacity, not a limit. The data must already match
  // the entries below: w * h bytes for grey, three times that for RGB, and rows padded to whole
  // bytes for a stencil.
  pdf_obj* dict = pdf_new_dict(ctx, doc, 6);
  fz_buffer* buffer = fz_new_buffer_from_copied_data(ctx, (const unsigned char*)data.data(), data.size());
  pdf_obj* ref = nullptr;
  fz_try(ctx) {
    pdf_dict_put(ctx, dict, PDF_NAME(Type), PDF_NAME(XObject));
    pdf_dict_put(ctx, dict, PDF_NAME(Subtype), PDF_NAME(Image));
    pdf_dict_put_int(ctx, dict, PDF_NAME(Width), w);
    pdf_dict_put_int(ctx, dict, PDF_NAME(Height), h);
    if (cs) {
      pdf_dict_put(ctx, dict, PDF_NAME(ColorSpace), cs);
      pdf_dict_put_int(ctx, dict, PDF_NAME(BitsPerComponent), 8);
    } else {
      pdf_dict_put_bool(ctx, dict, PDF_NAME(ImageMask), 1);
      pdf_dict_put_int(ctx, dict, PDF_NAME(BitsPerComponent), 1);
    }
    // The final 0 says the buffer is not yet compressed, so no filter is expected on it.
    ref = pdf_add_stream(ctx, doc, buffer, dict, 0);
  }
  fz_always(ctx) {
    fz_drop_buffer(ctx, buffer);
    pdf_drop_obj(ctx, dict);
  }
  fz_catch(ctx) fz_rethrow(ctx);
  return ref;
}

std::string photo_jpeg(int w, int h) {
  ensure_vips();
  // The zone pattern swings between -1 and 1, so this band runs from 28 to 228. The cast to UCHAR
  // below clips whatever the added noise pushes outside 0 to 255.
  vips::VImage zone = (vips::VImage::zone(w, h) * 100 + 128);
  vips::VImage noise = vips::VImage::gaussnoise(w, h, vips::VImage::option()->set("sigma", 12.0)->set("seed", 3));
  vips::VImage rgb = vips::VImage::bandjoin({zone + noise, zone, noise + 100}).cast(VIPS_FORMAT_UCHAR);
  // copy changes only the tag, not the pixels: the three joined bands are declared to be sRGB
  // before saving.
  rgb = rgb.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  void* data = nullptr;
  size_t length = 0;
  rgb.write_to_buffer(".jpg", &data, &length, vips::VImage::option()->set("Q", 85));
  // The buffer belongs to GLib's allocator, so it is copied into the string before g_free.
  std::string bytes(static_cast<const char*>(data), length);
  g_free(data);
  return bytes;
}

std::string flat_jpeg(int w, int h, int quality, unsigned rgb) {
  ensure_vips();
  std::vector<vips::VImage> bands;
  for (int shift : {16, 8, 0}) {
    // Using the shift as seed gives each channel its own noise, the same on every run.
    vips::VImage noise = vips::VImage::gaussnoise(w, h, vips::VImage::option()->set("sigma", 6.0)->set("seed", shift));
    // gaussnoise centres on 128 by default, so subtracting 128 leaves the wanted level as the
    // mean. For 0x804020 the red band centres on 128, green on 64 and blue on 32.
    bands.push_back(noise + double((rgb >> shift) & 0xFF) - 128.0);
  }
  vips::VImage image = vips::VImage::bandjoin(bands).cast(VIPS_FORMAT_UCHAR);
  image = image.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  void* data = nullptr;
  size_t length = 0;
  image.write_to_buffer(".jpg", &data, &length, vips::VImage::option()->set("Q", quality));
  std::string bytes(static_cast<const char*>(data), length);
  g_free(data);
  return bytes;
}

// Rows of text-like marks, one bit per pixel (1 is white).
std::string one_bit_pixels(int w, int h) {
  // Rows are padded to whole bytes: a width of 17 gives 24 / 8 = 3 bytes.
  size_t stride = size_t(w + 7) / 8;
  std::string bits(stride * h, char(0xFF));
  // Marks are 15 pixels wide and 14 high, repeating every 23 columns and 40 rows. The leftmost
  // pixel is the high bit: x = 10 clears 0x20 in the row's second byte.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (y % 40 < 14 && x % 23 < 15) bits[y * stride + x / 8] &= char(~(0x80 >> (x % 8)));
  return bits;
}

std::string grey_pixels(int w, int h, unsigned rgb) {
  std::string grey(size_t(w) * h, '\0');
  // Only the green byte of `rgb` counts. The XOR term cycles through 0, 2, 4, 1, 3, so 0x80 gives
  // 128, 130, 132, 129, 131 and then repeats.
  for (size_t i = 0; i < grey.size(); ++i) grey[i] = char(((rgb >> 8) & 0xFF) ^ (i * 7 % 5));
  return grey;
}

}  // namespace

std::string pictures_pdf(const std::vector<PictureSpec>& pictures) {
  DocPtr doc(mu_call([](fz_context* ctx) noexcept { return pdf_create_document(ctx); }));
  for (const PictureSpec& p : pictures) {
    // One bit wins over quality. The choice of builder below must follow the same order, or JPEG
    // bytes would be stored as raw pixels or the reverse.
    std::string bytes = p.bits == 1 ? one_bit_pixels(p.w, p.h)
                        : p.quality ? flat_jpeg(p.w, p.h, p.quality, p.rgb)
                                    : grey_pixels(p.w, p.h, p.rgb);
    mu_try([&](fz_context* ctx) noexcept {
      pdf_obj* picture = p.quality && p.bits != 1 ? add_image_bytes(ctx, doc.get(), bytes)
                                                  : add_raw_image(ctx, doc.get(), p.w, p.h, PDF_NAME(DeviceGray), bytes);
      pdf_obj* resources = pdf_new_dict(ctx, doc.get(), 1);
      fz_try(ctx) {
        // add_raw_image writes 8 bits whenever it gets a colour space. The one-bit picture needs
        // DeviceGray too, so its depth is corrected here, through the reference, before the
        // document is written.
        if (p.bits == 1) pdf_dict_put_int(ctx, picture, PDF_NAME(BitsPerComponent), 1);
        // pdf_dict_put_dict returns a dictionary that `resources` owns, so it is not dropped
        // separately.
        pdf_dict_puts(ctx, pdf_dict_put_dict(ctx, resources, PDF_NAME(XObject), 1), "Im", picture);
        // An image fills the unit square, and the matrix stretches that to the page whatever its
        // proportions. A picture 2380 pixels wide therefore lands at 2380 / 595 * 72 = 288 dpi
        // across.
        add_page(ctx, doc.get(), fz_make_rect(0, 0, 595, 842), 0, resources, "q 595 0 0 842 0 0 cm /Im Do Q");
      }
      fz_always(ctx) {
        pdf_drop_obj(ctx, resources);
        pdf_drop_obj(ctx, picture);
      }
      fz_catch(ctx) fz_rethrow(ctx);
    });
  }
  return write(doc.get());
}

std::string pages_pdf(const std::vector<PageShape>& pages) {
  DocPtr doc(mu_call([](fz_context* ctx) noexcept { return pdf_create_document(ctx); }));
  for (const PageShape& shape : pages) {
    // Built outside mu_try, since a longjmp would skip the destructors of C++ strings. Offsets
    // start from the media box, so boxes away from the origin work. The words go in unescaped:
    // backslashes and unbalanced parentheses would change or break the PDF string.
    std::string content = "BT /F1 18 Tf " + std::to_string(shape.x0 + 72) + " " + std::to_string(shape.y1 - 100) +
                          " Td (" + shape.words + ") Tj ET";
    mu_try([&](fz_context* ctx) noexcept {
      pdf_obj* font = helvetica(ctx, doc.get());
      pdf_obj* resources = pdf_new_dict(ctx, doc.get(), 1);
      fz_try(ctx) {
        pdf_dict_puts(ctx, pdf_dict_put_dict(ctx, resources, PDF_NAME(Font), 1), "F1", font);
        add_page(ctx, doc.get(), fz_make_rect(shape.x0, shape.y0, shape.x1, shape.y1), shape.rotation, resources,
                 content.c_str());
      }
      fz_always(ctx) {
        pdf_drop_obj(ctx, resources);
        pdf_drop_obj(ctx, font);
      }
      fz_catch(ctx) fz_rethrow(ctx);
    });
  }
  return write(doc.get());
}

fs::path ghostscript_pdf(const fs::path& target, const std::vector<std::string>& texts) {
  std::string ps = "%!PS\n/Helvetica findfont 24 scalefont setfont\n";
  // The text is pasted into a PostScript string, so the same limits on parentheses and backslashes
  // apply.
  for (const auto& text : texts) ps += "72 700 moveto (" + text + ") show showpage\n";
  fs::path source = target;
  // The source stays beside the target after the run, so the target itself must not end in .ps.
  source.replace_extension(".ps");
  write_bytes(source, ps);
  program_output({"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                  "-sOutputFile=" + target.string(), source.string()});
  return target;
}

fs::path latex_manual(const fs::path& target, int chapters) {
  std::string tex = "\\documentclass{report}\\usepackage[bookmarks=true,bookmarksopen=true]{hyperref}\n"
                    "\\begin{document}\\tableofcontents\n";
  for (int c = 1; c <= chapters; ++c) {
    std::string n = std::to_string(c);
    tex += "\\chapter{Chapter " + n + "}\\label{ch" + n + "}\n";
    // The last chapter has no next one, and a reference to it would stay undefined.
    if (c < chapters) tex += "Read on in chapter~\\ref{ch" + std::to_string(c + 1) + "}.\n";
    tex += "\\section{Part " + n + "a}Words of part " + n + "a.\\newpage\\section{Part " + n + "b}Words of part " + n + "b.\n";
  }
  tex += "\\end{document}\n";
  // A folder of its own keeps the auxiliary files together for the second run and makes them easy
  // to remove. Being beside the target, it also lets the finished PDF be moved with a plain
  // rename.
  fs::path folder = target.parent_path() / (target.stem().string() + "_tex");
  fs::create_directories(folder);
  fs::path source = folder / (target.stem().string() + ".tex");
  write_bytes(source, tex);
  // Twice: the contents and references come from the first run's notes.
  for (int run = 0; run < 2; ++run)
    program_output({"/usr/bin/pdflatex", "-interaction=batchmode", "-halt-on-error", "-output-directory", folder.string(),
                    source.string()});
  // A failed pdflatex run is only recorded as a test failure; if it left no PDF, this rename
  // throws.
  fs::rename(folder / (target.stem().string() + ".pdf"), target);
  fs::remove_all(folder);
  return target;
}

std::string photo_and_logo_pdf() {
  std::string jpeg = photo_jpeg(4000, 3000);
  std::string colour(100 * 100 * 3, '\0');  // black: what a lost mask would show
  std::string mask(100 * 100, '\0');
  // Columns 50 to 99 become opaque; the left half keeps 0 and stays clear.
  for (int y = 0; y < 100; ++y)
    for (int x = 50; x < 100; ++x) mask[y * 100 + x] = char(255);
  // Two bytes a row for 16 rows. In a stencil mask 0 bits paint and 1 bits don't, so 0xAA paints
  // every second column in the current fill colour.
  std::string stencil(2 * 16, char(0xAA));
  DocPtr doc(mu_call([](fz_context* ctx) noexcept { return pdf_create_document(ctx); }));
  mu_try([&](fz_context* ctx) noexcept {
    pdf_obj* photo = add_image_bytes(ctx, doc.get(), jpeg);
    pdf_obj* smask = add_raw_image(ctx, doc.get(), 100, 100, PDF_NAME(DeviceGray), mask);
    pdf_obj* logo = add_raw_image(ctx, doc.get(), 100, 100, PDF_NAME(DeviceRGB), colour);
    pdf_obj* stencil_ref = add_raw_image(ctx, doc.get(), 16, 16, nullptr, stencil);
    pdf_obj* resources = pdf_new_dict(ctx, doc.get(), 1);
    fz_try(ctx) {
      pdf_dict_put(ctx, logo, PDF_NAME(SMask), smask);
      pdf_obj* xobjects = pdf_dict_put_dict(ctx, resources, PDF_NAME(XObject), 3);
      pdf_dict_puts(ctx, xobjects, "Photo", photo);
      pdf_dict_puts(ctx, xobjects, "Logo", logo);
      pdf_dict_puts(ctx, xobjects, "Stencil", stencil_ref);
      // Order matters: the red square is painted before the logo, so it shows through the logo's
      // clear half. At a height of 150 pt, x = 125 is red and x = 175 is black. The photo starts
      // at 396, above the square's top edge at 300, and 595 x 446 keeps its 4:3 shape.
      add_page(ctx, doc.get(), fz_make_rect(0, 0, 595, 842), 0, resources,
               "q 1 0 0 rg 100 100 200 200 re f Q q 595 0 0 446 0 396 cm /Photo Do Q "
               "q 100 0 0 100 100 100 cm /Logo Do Q q 0 0 1 rg 50 0 0 50 400 100 cm /Stencil Do Q");
    }
    fz_always(ctx) {
      pdf_drop_obj(ctx, resources);
      pdf_drop_obj(ctx, stencil_ref);
      pdf_drop_obj(ctx, logo);
      pdf_drop_obj(ctx, smask);
      pdf_drop_obj(ctx, photo);
    }
    fz_catch(ctx) fz_rethrow(ctx);
  });
  return write(doc.get());
}

void write_photo(const fs::path& file, int w, int h) { write_bytes(file, photo_jpeg(w, h)); }

void write_clear_png(const fs::path& file) {
  ensure_vips();
  std::vector<unsigned char> pixels(64 * 64 * 4, 0);
  for (int y = 0; y < 64; ++y)
    for (int x = 32; x < 64; ++x) {
      // Offsets 2 and 3 are blue and alpha; the untouched pixels remain all zero.
      pixels[(y * 64 + x) * 4 + 2] = 255;
      pixels[(y * 64 + x) * 4 + 3] = 255;
    }
  // new_from_memory doesn't copy the pixels, so the vector has to live until pngsave has finished.
  vips::VImage::new_from_memory(pixels.data(), pixels.size(), 64, 64, 4, VIPS_FORMAT_UCHAR)
      .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
      .pngsave(file.c_str());
}

std::string program_output(const std::vector<std::string>& argv, bool any_exit) {
  ProgramResult result = run_program(argv, 120);
  if (!any_exit) {
    // EXPECT records the failure and carries on, so callers still get whatever output there was.
    EXPECT_EQ(result.exit_code, 0) << argv[0] << ": " << result.err << result.out;
  }
  return result.out;
}

// qpdf also exits non-zero for warnings, so program_output's exit code check fails on those before
// the text is searched.
void expect_qpdf_clean(const fs::path& pdf) {
  std::string out = program_output({"/usr/bin/qpdf", "--check", pdf.string()});
  EXPECT_NE(out.find("No syntax or stream encoding errors found"), std::string::npos) << out;
}

std::string failure(const std::function<void()>& call) {
  try {
    call();
  } catch (...) {
    // Must run inside the handler, where std::current_exception still refers to the failure.
    return task_friendly(std::current_exception());
  }
  return "(no failure)";
}

std::vector<std::vector<WordBox>> pdf_word_boxes(const fs::path& pdf) {
  std::string html = program_output({"/usr/bin/pdftotext", "-bbox", pdf.string(), "-"});
  std::regex page_re(R"re(<page width="([\d.]+)" height="([\d.]+)">)re");
  std::regex word_re(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
  std::vector<std::vector<WordBox>> pages;
  double w = 0, h = 0;
  std::istringstream lines(html);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_search(line, m, page_re)) {
      // Each page line opens a new entry, even if no words follow, so an index in the result is a
      // zero-based page number. Its size is kept for the word lines after it. Entities in a word
      // are left as pdftotext wrote them.
      pages.emplace_back();
      w = std::stod(m[1]);
      h = std::stod(m[2]);
    } else if (std::regex_search(line, m, word_re) && !pages.empty()) {
      pages.back().push_back({m[5], std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), w, h});
    }
  }
  return pages;
}

std::vector<int> shown_pixel(const fs::path& pdf, int page, int x, int y) {
  TempDir dir("pixel");
  fs::path png = dir / "page.png";
  // Pages count from 0 here and from 1 in mutool. At 72 dpi one pixel is one point, with y running
  // down: a spot 150 pt above the bottom of an unrotated 842 pt page is y = 692.
  program_output({"/usr/bin/mutool", "draw", "-q", "-r", "72", "-o", png.string(), pdf.string(),
                  std::to_string(page + 1)});
  ensure_vips();
  std::vector<double> point = vips::VImage::new_from_file(png.c_str()).getpoint(x, y);
  return {int(point[0]), int(point[1]), int(point[2])};
}

}  // namespace oz::test
