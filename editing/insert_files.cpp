/*
 * Inserts the pages of chosen PDFs and pictures after a given page, as one undo step.
 * insert_from_files reads and checks the files first, into sources that hold either an open PDF or
 * a converted picture. Only then does it change the document, copying PDF pages across and giving
 * each picture a page of its own. An unreadable file therefore stops the call while the document
 * is still untouched.
 */
#include "editing/insert_files.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <variant>

#include "base/path_args.h"
#include "document/model/model_step.h"
#include "document/model/page_copy.h"
#include "document/mupdf/mu_pdf.h"
#include "document/pictures/picture_png.h"
#include "editing/edit_result.h"
#include "shell/bridge/bridge.h"
#include "base/errors.h"
#include "base/files.h"
#include "base/safe.h"

namespace oz {

namespace fs = std::filesystem;

namespace {

// Compared with lower_extension's result, so entries must be in lower case and start with a dot.
constexpr const char* IMAGE_EXTS[] = {".bmp", ".gif", ".jpg", ".tif", ".heic", ".heif", ".jpeg", ".tiff", ".webp", ".png"};

struct PdfSource {
  DocPtr doc;
  int pages;
};
using Source = std::variant<PdfSource, PicturePng>;

// Looks each page object up instead of relying on the page count. A MuPDF error during the lookup
// counts as a missing page.
bool every_page_there(pdf_document* doc, int pages) {
  try {
    for (int p = 0; p < pages; ++p)
      if (!mu_call([&](fz_context* ctx) noexcept { return pdf_is_dict(ctx, pdf_lookup_page_obj(ctx, doc, p)); }))
        return false;
  } catch (const MuError&) {
    return false;
  }
  return true;
}

// Opens a PDF from its bytes. A missing, unreadable or damaged file gets the same message; only a
// password-protected one is told apart, as the user can do something about it.
PdfSource read_pdf(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) throw UserError(NOT_A_PDF);
  DocPtr doc;
  try {
    doc = open_pdf_bytes(read_file(file));
  } catch (const std::system_error&) {
    throw UserError(NOT_A_PDF);
  }
  if (!doc) throw UserError(NOT_A_PDF);
  bool locked = mu_call([&](fz_context* ctx) noexcept { return pdf_needs_password(ctx, doc.get()); }) != 0;
  if (locked)
    throw UserError(file.filename().string() + " is password-protected - open it and remove the password first.");
  int pages = mu_call([&](fz_context* ctx) noexcept { return pdf_count_pages(ctx, doc.get()); });
  // A file cut short may still open, repaired, with no pages or with pages whose objects
  // are gone (they would come in blank).
  if (pages <= 0 || !every_page_there(doc.get(), pages)) throw UserError(NOT_A_PDF);
  return {std::move(doc), pages};
}

// The extension alone picks the reader; the content is checked by the reader itself.
Source read_source(const fs::path& file) {
  std::error_code ec;
  if (!fs::exists(file, ec)) throw UserError(FILE_NOT_FOUND);
  std::string ext = lower_extension(file);
  if (ext == ".pdf") return read_pdf(file);
  if (std::find(std::begin(IMAGE_EXTS), std::end(IMAGE_EXTS), ext) != std::end(IMAGE_EXTS)) {
    if (!fs::is_regular_file(file, ec)) throw UserError(PICTURE_UNREADABLE);
    return picture_png(file, 2400);
  }
  throw UserError(file.filename().string() + " isn't a PDF or a picture.");
}

// A page of the page's size, turned to suit the picture, with the picture over it, kept in
// proportion and centred.
void insert_turned_picture(pdf_document* doc, int at, double w, double h, const PicturePng& picture) {
  // A 600 by 800 page and a 1600 by 900 picture differ, so the page becomes 800 by 600. The scale
  // is min(0.5, 0.667) = 0.5, the picture 800 by 450, with margins of 0 at the sides and 75 above
  // and below. A square counts as wide.
  bool picture_wide = picture.width >= picture.height, page_wide = w >= h;
  if (picture_wide != page_wide) std::swap(w, h);
  double scale = std::min(w / picture.width, h / picture.height);
  double pw = picture.width * scale, ph = picture.height * scale;
  insert_picture_page(doc, at, picture.png, PagePlace{w, h, (w - pw) / 2, (h - ph) / 2, pw, ph});
}

int page_count_of(const Source& s) { return std::holds_alternative<PdfSource>(s) ? std::get<PdfSource>(s).pages : 1; }

}  // namespace

Record insert_from_files(Bridge& bridge, const Args& args) {
  args.at_most(2);
  const Record& list = args.at(1);
  if (!list.is_array()) throw ArgError("paths must be a list");
  std::vector<fs::path> paths;
  for (const Record& p : list) {
    if (!p.is_string()) throw ArgError("a path must be text");
    paths.push_back(usable_path(p.get<std::string>()));
  }
  if (paths.empty()) throw UserError("Choose at least one file.");
  auto held = bridge.lock();
  int i = 0;
  PdfModel& model = page_ok(bridge, args.at(0), i);
  // Picture pages take the size of the page they follow, as shown. It is read before anything is
  // inserted.
  PdfModel::ShownSize size = model.shown_size(i);
  std::vector<Source> sources;
  for (const fs::path& p : paths) sources.push_back(read_source(p));
  int added = 0;
  for (const Source& s : sources) added += page_count_of(s);
  PdfModel::UndoMark mark = model.undo_mark();
  try {
    one_step(model, [&] {
      model.release_held_page();
      // The index counts from 0, so i + 1 is the place right after the page. With i = 2, a
      // two-page PDF and then a picture land at 3, 4 and 5, in the order the files were given.
      int at = i + 1;
      for (const Source& s : sources) {
        if (const auto* pdf = std::get_if<PdfSource>(&s)) {
          // One map for the whole source PDF, so that fonts and images shared by its pages are
          // copied once and not once per page.
          GraftMapPtr map(mu_call([&](fz_context* ctx) noexcept { return pdf_new_graft_map(ctx, model.doc()); }));
          for (int p = 0; p < pdf->pages; ++p) copy_page(map.get(), model.doc(), at++, pdf->doc.get(), p);
        } else {
          insert_turned_picture(model.doc(), at++, size.w, size.h, std::get<PicturePng>(s));
        }
      }
    }, OnRefusal::drop);
  } catch (const UserError&) {
    throw;  // already taken back out
  } catch (...) {
    model.roll_back(std::move(mark));  // one_step put the document back; the step goes too
    throw;
  }
  std::string files = paths.size() > 1 ? std::to_string(paths.size()) + " files" : paths[0].filename().string();
  std::string status = "Added " + std::to_string(added) + " page" + (added == 1 ? "" : "s") + " from " + files +
                       " after page " + std::to_string(i + 1) + ".";
  // No single page is reported as changed, since the pages behind the new ones move. "first"
  // counts from 0, while the message counts from 1.
  return edit_result(bridge, std::nullopt, status, Record{{"first", i + 1}, {"added", added}});
}

void add_insert_files_call(CallTable& calls) {
  calls.add({"insert_from_files", "MoreMixin", Wrapper::safe, insert_from_files});
}

}  // namespace oz
