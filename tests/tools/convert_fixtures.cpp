/*
 * Makes sample files in code and takes measurements from PDFs for the conversion tests. The PDF
 * readers either run pdftotext or open the file through MuPDF. The writers build on each other:
 * write_epub leaves the packing to write_zip, and the Office writers only fill streams that
 * write_compound_file lays out in sectors. libreoffice_convert takes its result from a fixture
 * cache and hands out a copy. Checks inside the helpers are gtest ones, so a failure is recorded
 * against the running test.
 */
#include "tests/tools/convert_fixtures.h"

#include <gtest/gtest.h>
#include <libheif/heif.h>

#include <cstring>
#include <vips/vips8>

#include "document/mupdf/mu_pdf.h"
#include "base/files.h"
#include "tests/support/leak_check_off.h"
#include "tests/support/fixture_cache.h"
#include "tests/support/temp_dir.h"
#include "tools/child_process.h"
#include "tools/finders.h"
#include "document/pictures/image_open.h"

namespace oz::test {

namespace fs = std::filesystem;

std::string pdf_words(const fs::path& pdf) {
  auto result = run_program({"/usr/bin/pdftotext", "-layout", pdf.string(), "-"}, 60);
  // EXPECT doesn't stop the helper: after a failed run the caller still gets whatever text was
  // printed.
  EXPECT_EQ(result.exit_code, 0) << result.err;
  return result.out;
}

namespace {

std::string xml_unescaped(std::string text) {
  // "&amp;" comes last, so that "&amp;lt;" ends as the text "&lt;" and doesn't turn into "<".
  const std::pair<const char*, const char*> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
  for (const auto& [entity, plain] : entities)
    for (size_t at; (at = text.find(entity)) != std::string::npos;) text.replace(at, std::strlen(entity), plain);
  return text;
}

// Gives -1 when the attribute is missing. For width="612.0" the offset skips the key, the equals
// sign and the opening quote, and stod stops at the closing quote.
double number_after(const std::string& line, const std::string& key) {
  size_t at = line.find(key + "=\"");
  return at == std::string::npos ? -1 : std::stod(line.substr(at + key.size() + 2));
}

}  // namespace

std::vector<PlacedWord> pdf_placed_words(const fs::path& pdf) {
  auto result = run_program({"/usr/bin/pdftotext", "-bbox", pdf.string(), "-"}, 120);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  std::vector<PlacedWord> words;
  // The first <page> tag raises this to 0. A page's tag comes before its words, so `w` and `h`
  // hold the right size when a word is stored.
  int page = -1;
  double w = 0, h = 0;
  size_t start = 0;
  for (size_t end; (end = result.out.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = result.out.substr(start, end - start);
    if (line.find("<page ") != std::string::npos) {
      ++page;
      w = number_after(line, "width");
      h = number_after(line, "height");
    } else if (size_t open = line.find("<word "); open != std::string::npos) {
      size_t text_at = line.find('>', open) + 1;
      std::string text = xml_unescaped(line.substr(text_at, line.find("</word>") - text_at));
      words.push_back({text, page, number_after(line, "xMin"), number_after(line, "yMin"),
                       number_after(line, "xMax"), number_after(line, "yMax"), w, h});
    }
  }
  return words;
}

int pdf_pages(const fs::path& pdf) {
  DocPtr doc = open_pdf_bytes(read_file(pdf));
  // MuPDF reports errors by longjmp, which skips C++ destructors, so each lambda given to mu_call
  // or mu_try here makes one C call and owns nothing.
  return mu_call([&](fz_context* ctx) noexcept { return pdf_count_pages(ctx, doc.get()); });
}

std::pair<double, double> pdf_page_size(const fs::path& pdf, int page) {
  DocPtr doc = open_pdf_bytes(read_file(pdf));
  PagePtr p = load_page(doc.get(), page);
  fz_rect box = mu_call([&](fz_context* ctx) noexcept { return pdf_bound_page(ctx, p.get()); });
  return {box.x1 - box.x0, box.y1 - box.y0};
}

std::pair<double, double> top_and_bottom_brightness(const fs::path& pdf) {
  DocPtr doc = open_pdf_bytes(read_file(pdf));
  PagePtr p = load_page(doc.get(), 0);
  PixmapPtr pix = render_page(p.get(), 0.25);
  int w = fz_pixmap_width(mu_ctx(), pix.get()), h = fz_pixmap_height(mu_ctx(), pix.get());
  int n = fz_pixmap_components(mu_ctx(), pix.get());
  // Only the first component of each pixel is summed, which equals the brightness where the
  // components are equal, as in grey. Rows are `stride` bytes apart, which may be more than w * n.
  unsigned char* s = fz_pixmap_samples(mu_ctx(), pix.get());
  int stride = fz_pixmap_stride(mu_ctx(), pix.get());
  double top = 0, bottom = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) (y < h / 2 ? top : bottom) += s[y * stride + x * n];
  // With an odd height the middle row belongs to the bottom half: of 5 rows, 2 are top and 3
  // bottom, hence the two divisors.
  double half = double(w) * (h / 2);
  return {top / half, bottom / (double(w) * (h - h / 2))};
}

void write_sideways_jpeg(const fs::path& file) {
  ensure_vips();
  vips::VImage dark = vips::VImage::black(100, 100);
  // Adding 255 makes a float image, so the joined picture is cast back to bytes for the JPEG.
  vips::VImage image = dark.join(dark + 255, VIPS_DIRECTION_HORIZONTAL).cast(VIPS_FORMAT_UCHAR);
  image = image.bandjoin({image, image}).copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  // Turned right for showing, the black left half becomes the top half of a 100 x 200 picture.
  image.set("orientation", 6);
  image.jpegsave(file.c_str());
}

void write_heic(const fs::path& file) {
  // The HEVC encoder (x265) keeps one allocation for the life of the process.
  test::LeakCheckOff off;
  heif_context* ctx = heif_context_alloc();
  heif_image* image = nullptr;
  // ASSERT leaves by a plain return, so these writers have to be void functions.
  ASSERT_EQ(heif_image_create(64, 32, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image).code, heif_error_Ok);
  ASSERT_EQ(heif_image_add_plane(image, heif_channel_interleaved, 64, 32, 8).code, heif_error_Ok);
  int stride = 0;
  uint8_t* data = heif_image_get_plane(image, heif_channel_interleaved, &stride);
  // A row holds 64 * 3 = 192 bytes, so the first 96 are the 32 dark pixels of the left half.
  // `stride` may be larger than 192.
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64 * 3; ++x) data[y * stride + x] = uint8_t(x < 96 ? 20 : 230);
  heif_encoder* encoder = nullptr;
  ASSERT_EQ(heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder).code, heif_error_Ok);
  ASSERT_EQ(heif_context_encode_image(ctx, image, encoder, nullptr, nullptr).code, heif_error_Ok);
  heif_encoder_release(encoder);
  ASSERT_EQ(heif_context_write_to_file(ctx, file.c_str()).code, heif_error_Ok);
  heif_image_release(image);
  heif_context_free(ctx);
}

// `words` goes into the XHTML as it is: a caller may pass markup such as "</p><p>" to split
// paragraphs, but must escape a bare '&' or '<'.
void write_epub(const fs::path& file, const std::string& words, const std::string& png) {
  std::string picture = png.empty() ? "" : R"(<img src="pic.png" style="width:80pt;height:40pt"/>)";
  // The EPUB container format wants "mimetype" as the first entry and uncompressed; write_zip
  // stores its first part that way, so this order matters.
  std::vector<std::pair<std::string, std::string>> parts = {
      {"mimetype", "application/epub+zip"},
      {"META-INF/container.xml",
       R"(<?xml version="1.0"?><container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">)"
       R"(<rootfiles><rootfile full-path="content.opf" media-type="application/oebps-package+xml"/></rootfiles></container>)"},
      {"content.opf",
       R"(<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf" version="2.0" unique-identifier="id">)"
       R"(<metadata xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title>Test</dc:title><dc:identifier id="id">t1</dc:identifier></metadata>)"
       R"(<manifest><item id="c1" href="chapter.xhtml" media-type="application/xhtml+xml"/>)"
       R"(<item id="p1" href="pic.png" media-type="image/png"/></manifest>)"
       R"(<spine><itemref idref="c1"/></spine></package>)"},
      {"chapter.xhtml", R"(<?xml version="1.0"?><html xmlns="http://www.w3.org/1999/xhtml"><body><h1>Chapter</h1><p>)" +
                            words + "</p>" + picture + "</body></html>"},
  };
  if (!png.empty()) parts.emplace_back("pic.png", png);
  write_zip(file, parts);
}

void write_zip(const fs::path& file, const std::vector<std::pair<std::string, std::string>>& parts) {
  std::string path = file.string();
  using ZipPtr = MuPtr<fz_zip_writer, fz_drop_zip_writer>;
  ZipPtr zip(mu_call([&](fz_context* ctx) noexcept { return fz_new_zip_writer(ctx, path.c_str()); }));
  bool first = true;
  for (const auto& [name, text] : parts) {
    BufferPtr buf(mu_call([&](fz_context* ctx) noexcept {
      return fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    }));
    mu_try([&](fz_context* ctx) noexcept { fz_write_zip_entry(ctx, zip.get(), name.c_str(), buf.get(), !first); });
    first = false;
  }
  // Closing writes the zip's central directory; dropping the writer alone would leave an
  // unreadable archive.
  mu_try([&](fz_context* ctx) noexcept { fz_close_zip_writer(ctx, zip.get()); });
}

namespace {

// Writes the lowest byte first, so 0x0809 in two bytes is 09 08. It overwrites in place: the
// string must already reach at + width.
void put_le(std::string& bytes, size_t at, uint64_t value, int width) {
  for (int i = 0; i < width; ++i) bytes[at + size_t(i)] = char((value >> (8 * i)) & 0xFF);
}

std::string directory_entry(const std::string& name, int type, uint32_t right, uint32_t child, uint32_t start,
                            uint64_t size) {
  // Names are UTF-16 and every second byte stays zero, so only ASCII names work. The name field is
  // 64 bytes with the closing zero, which allows 31 characters.
  std::string e(128, '\0');
  for (size_t i = 0; i < name.size(); ++i) e[i * 2] = name[i];
  // The length is in bytes and includes the closing zero: "1Table" gives (6 + 1) * 2 = 14.
  put_le(e, 64, (name.size() + 1) * 2, 2);
  e[66] = char(type);
  e[67] = 1;  // black
  put_le(e, 68, 0xFFFFFFFF, 4);
  put_le(e, 72, right, 4);
  put_le(e, 76, child, 4);
  put_le(e, 116, start, 4);
  put_le(e, 120, size, 8);
  return e;
}

}  // namespace

void write_compound_file(const fs::path& file, const std::vector<std::pair<std::string, std::string>>& streams) {
  constexpr uint32_t END = 0xFFFFFFFE, FREE = 0xFFFFFFFF, FAT_SECTOR = 0xFFFFFFFD;
  // The index is a sector number and the value is the next sector of the chain, so fat.size() is
  // the next free sector. Content must be appended in the order its entries are pushed.
  std::vector<uint32_t> fat;
  std::string data, directory;
  std::vector<std::pair<uint32_t, uint64_t>> placed;  // start sector and size per stream
  for (const auto& [name, bytes] : streams) {
    std::string padded = bytes;
    // Streams under 4096 bytes would belong in the mini stream, which this file doesn't have.
    if (padded.size() < 4096) padded.resize(4096, '\0');
    padded.resize((padded.size() + 511) / 512 * 512, '\0');
    uint32_t start = uint32_t(fat.size());
    // A first stream of 4096 bytes fills sectors 0 to 7: entries 0 to 6 point to the next one and
    // entry 7 holds END.
    for (size_t k = 1; k <= padded.size() / 512; ++k) fat.push_back(k == padded.size() / 512 ? END : start + uint32_t(k));
    // The size leaves out the sector padding: 5000 bytes take 10 sectors (5120) but are recorded
    // as 5000. A short stream is recorded as 4096.
    placed.emplace_back(start, std::max<uint64_t>(bytes.size(), 4096));
    data += padded;
  }
  uint32_t count = uint32_t(streams.size());
  directory += directory_entry("Root Entry", 5, FREE, count ? 1 : FREE, END, 0);
  // The streams form a list through their right links, with no left ones. Entry 0 is the root, so
  // stream i is entry i + 1: of three streams, 1 leads to 2, 2 to 3, and 3 to none.
  for (uint32_t i = 0; i < count; ++i)
    directory += directory_entry(streams[i].first, 2, i + 1 < count ? i + 2 : FREE, FREE, placed[i].first,
                                 placed[i].second);
  directory.resize((directory.size() + 511) / 512 * 512, '\0');
  uint32_t first_dir = uint32_t(fat.size());
  for (size_t k = 1; k <= directory.size() / 512; ++k)
    fat.push_back(k == directory.size() / 512 ? END : first_dir + uint32_t(k));
  // The allocation table's own sectors come last and count themselves.
  uint32_t fat_sectors = 1;
  while ((fat.size() + fat_sectors + 127) / 128 > fat_sectors) ++fat_sectors;
  // The loop above finds the smallest table that also covers itself: after 128 other sectors, one
  // table sector is too few for 129 entries, while two hold the 130 needed.
  ASSERT_LE(fat_sectors, 109u) << "the test writer keeps the table's places in the header";
  uint32_t first_fat = uint32_t(fat.size());
  for (uint32_t k = 0; k < fat_sectors; ++k) fat.push_back(FAT_SECTOR);
  fat.resize(fat_sectors * 128, FREE);

  std::string header(512, '\0');
  header.replace(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
  put_le(header, 0x18, 0x3E, 2);
  put_le(header, 0x1A, 3, 2);
  put_le(header, 0x1C, 0xFFFE, 2);
  // Sector sizes are given as powers of two: 9 means 512 bytes, and the 6 below means 64 for mini
  // sectors.
  put_le(header, 0x1E, 9, 2);
  put_le(header, 0x20, 6, 2);
  put_le(header, 0x2C, fat_sectors, 4);
  put_le(header, 0x30, first_dir, 4);
  put_le(header, 0x38, 4096, 4);
  // END here and at 0x44 says that there is neither a mini stream table nor a further list of
  // table sectors.
  put_le(header, 0x3C, END, 4);
  put_le(header, 0x44, END, 4);
  // The 109 places of 4 bytes run from 0x4C to the end of the 512-byte header; unused ones must
  // read FREE.
  for (uint32_t i = 0; i < 109; ++i) put_le(header, 0x4C + i * 4, i < fat_sectors ? first_fat + i : FREE, 4);
  std::string table(fat.size() * 4, '\0');
  for (size_t i = 0; i < fat.size(); ++i) put_le(table, i * 4, fat[i], 4);
  // Sector 0 starts right after the header, so this order has to match the numbers given out
  // above: data, directory, table.
  write_bytes(file, header + data + directory + table);
}

void write_protected_package(const fs::path& file, size_t package_bytes) {
  std::string package(package_bytes, '\0');
  for (size_t i = 0; i < package.size(); ++i) package[i] = char((i * 7919) >> 3);
  // The length is passed because the bytes contain zeros, and a plain C string would end at the
  // first one.
  write_compound_file(file, {{"EncryptionInfo", std::string("\x04\x00\x04\x00\x40\x00\x00\x00", 8)},
                             {"EncryptedPackage", package}});
}

void write_word97(const fs::path& file, bool encrypted) {
  std::string fib(4096, '\0');
  put_le(fib, 0, 0xA5EC, 2);
  put_le(fib, 2, 0x00C1, 2);
  // The 0x0200 bit selects the table stream named "1Table", so it has to agree with the name
  // written below.
  put_le(fib, 0x0A, encrypted ? 0x0300 : 0x0200, 2);  // fWhichTblStm, with fEncrypted when asked
  write_compound_file(file, {{"WordDocument", fib}, {"1Table", std::string(4096, '\0')}});
}

void write_excel97(const fs::path& file, bool encrypted) {
  // A record is its type, the length of its body and the body; the two-byte length limits the body
  // to 65535 bytes.
  auto record = [](uint16_t type, const std::string& body) {
    std::string r(4, '\0');
    put_le(r, 0, type, 2);
    put_le(r, 2, body.size(), 2);
    return r + body;
  };
  std::string bof(16, '\0');
  put_le(bof, 0, 0x0600, 2);
  put_le(bof, 2, 0x0005, 2);
  std::string book = record(0x0809, bof);
  // This record follows the opening one directly, with a body of 6 + 48 = 54 bytes. The whole book
  // is then 88 bytes, or 30 without it, and write_compound_file pads it to 4096.
  if (encrypted) book += record(0x002F, std::string("\x01\x00\x01\x00\x01\x00", 6) + std::string(48, '\x5A'));
  book += record(0x0042, std::string("\xE4\x04", 2)) + record(0x000A, "");
  write_compound_file(file, {{"Workbook", book}});
}

// An unset PATH is remembered as empty and comes back as empty. PATH belongs to the whole process,
// so nested objects must end in reverse order, and no other thread should read the environment
// during the change.
PathFirst::PathFirst(const fs::path& dir) : saved_(std::getenv("PATH") ? std::getenv("PATH") : "") {
  setenv("PATH", (dir.string() + ":" + saved_).c_str(), 1);
}

PathFirst::~PathFirst() { setenv("PATH", saved_.c_str(), 1); }

fs::path libreoffice_convert(const fs::path& file, const std::string& to, const fs::path& folder) {
  auto soffice = find_soffice();
  if (!soffice) return {};
  // `to` may name a filter after a colon: "pdf:writer_pdf_Export" gives "pdf", and without a colon
  // the whole text is the extension.
  std::string ext = to.substr(0, to.find(':'));
  fs::path source = fs::absolute(file);
  // The key joins the soffice path, the target, the file's name and its content, so a change in
  // any of them asks for a new conversion.
  fs::path kept = cached_fixture(soffice->string(), to + '\n' + source.filename().string() + '\n' + read_file(source),
                                 "." + ext, [&](const fs::path& work) {
    OfficeProfile profile;
    auto result = run_program({soffice->string(), profile.argument(), "--headless", "--norestore", "--convert-to", to,
                               "--outdir", work.string(), source.string()},
                              180);
    fs::path made = work / (file.stem().string() + "." + ext);
    EXPECT_TRUE(fs::exists(made)) << result.out << result.err;
    return made;
  });
  if (kept.empty()) return {};
  fs::create_directories(folder);
  fs::path made = folder / (file.stem().string() + "." + ext);
  // The caller gets its own copy, so changing that file leaves the kept one as it was.
  fs::copy_file(kept, made, fs::copy_options::overwrite_existing);
  return made;
}

}  // namespace oz::test
