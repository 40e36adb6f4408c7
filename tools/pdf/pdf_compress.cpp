/*
 * Shrinks PDFs by re-encoding their pictures, and hands picture files in the same selection to the
 * image compressor. For each PDF the bytes are read once, the pictures reachable from the pages'
 * resources are gathered and filtered, and the result is built in memory. Its size is compared
 * with the source's before anything is written, so the output is never larger than the input. The
 * email task only turns a strength label into the two numbers that both compressors read from the
 * options.
 */
#include "tools/pdf/pdf_compress.h"

#include <cstdio>
#include <set>

#include "base/files.h"
#include "tools/extensions.h"
#include "tools/out_path.h"
#include "tools/pdf/picture_recode.h"
#include "tools/pdf/tool_pdf.h"
#include "tools/picture/image_convert.h"

namespace oz {

namespace fs = std::filesystem;

namespace {

// Runs inside mu_try: the image objects (by object number) that the resources and the
// forms drawn from them use, each once; `seen` guards against forms that draw themselves.
void collect_images(fz_context* ctx, pdf_obj* resources, std::set<int>& images, std::set<int>& seen,
                    std::vector<pdf_obj*>& found) {
  // A form without Resources of its own gives null here, which has length 0, so the recursion
  // simply ends there.
  pdf_obj* xobjects = pdf_dict_get(ctx, resources, PDF_NAME(XObject));
  for (int i = 0, n = pdf_dict_len(ctx, xobjects); i < n; ++i) {
    pdf_obj* xobject = pdf_dict_get_val(ctx, xobjects, i);
    int num = pdf_to_num(ctx, xobject);
    // Both sets are keyed by object number, and a direct object has none (0), so it could not be
    // told apart from others.
    if (!pdf_is_stream(ctx, xobject) || num <= 0) continue;
    pdf_obj* subtype = pdf_dict_get(ctx, xobject, PDF_NAME(Subtype));
    if (pdf_name_eq(ctx, subtype, PDF_NAME(Image))) {
      // The set answers whether the picture is new, while the vector keeps the order of discovery.
      // A logo drawn on ten pages is listed once and so re-encoded once.
      if (images.insert(num).second) found.push_back(xobject);
    } else if (pdf_name_eq(ctx, subtype, PDF_NAME(Form)) && seen.insert(num).second) {
      collect_images(ctx, pdf_dict_get(ctx, xobject, PDF_NAME(Resources)), images, seen, found);
    }
  }
}

// The sets are shared by all pages, so a picture or form met on an earlier page is not gathered
// again. The pointers returned are borrowed from doc and must not be used after it is dropped.
std::vector<pdf_obj*> pictures_of(pdf_document* doc) {
  std::vector<pdf_obj*> found;
  std::set<int> images, seen;
  int pages = page_count(doc);
  for (int page = 0; page < pages; ++page) {
    mu_try([&](fz_context* ctx) noexcept {
      // Resources may sit on a parent node of the page tree instead of the page itself, hence the
      // inheritable lookup.
      pdf_obj* obj = pdf_lookup_page_obj(ctx, doc, page);
      // std::set and std::vector may throw only on memory exhaustion, which ends the process anyway.
      collect_images(ctx, pdf_dict_get_inheritable(ctx, obj, PDF_NAME(Resources)), images, seen, found);
    });
  }
  return found;
}

// Megabytes here are millions of bytes, not 1024 * 1024: 2345678 gives "2.35".
std::string megabytes(std::uintmax_t bytes) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", double(bytes) / 1e6);
  return buf;
}

}  // namespace

Strength strength_of(const std::string& label) {
  if (label == "Smallest file") return {40, 1200};
  if (label == "Better quality") return {80, 2200};
  return {60, 1600};
}

namespace {

struct Smaller {
  std::string bytes;
  int recompressed = 0;
};

// With no picture to shrink the document model has nothing to change: qpdf's rewrite of the
// source's own bytes is the whole result.
Smaller made_smaller(const fs::path& file, const std::string& source, int quality, int max_px) {
  // doc has to stay open until the bytes are made, because the gathered pictures point into it.
  DocPtr doc = open_tool_pdf(file, source);
  int pages = page_count(doc.get());
  std::vector<pdf_obj*> shrinkable;
  for (pdf_obj* picture : pictures_of(doc.get()))
    if (may_shrink(picture, quality, max_px)) shrinkable.push_back(picture);
  if (shrinkable.empty()) return {compacted_pdf(source, pages), 0};
  int count = recode_pictures(doc.get(), shrinkable, quality, max_px);
  return {tool_pdf_bytes(doc.get(), pages), count};
}

}  // namespace

Paths pdf_compress(const Paths& files, const Record& options, const Progress& progress) {
  // The two fallbacks equal the balanced strength in strength_of; change them together.
  int quality = int_option(options, "quality", 60);
  int max_px = int_option(options, "max_px", 1600);
  Paths written;
  for (const fs::path& file : pdf_files(files)) {
    std::string source = read_file(file);
    Smaller smaller = made_smaller(file, source, quality, max_px);
    fs::path target = out_path(file, options, "_small", ".pdf");
    written.push_back(target);
    // Equal size counts as no gain too. The source's bytes are still written under the new name,
    // so each PDF ends up with an output file and an entry in the result.
    if (smaller.bytes.size() >= source.size()) {
      write_file_atomic(target, source);
      progress(file.filename().string() + ": " + megabytes(source.size()) +
               " MB - already as small as it gets, so it is kept as it was");
      continue;
    }
    write_file_atomic(target, smaller.bytes);
    progress(file.filename().string() + ": " + megabytes(source.size()) + " MB -> " +
             megabytes(smaller.bytes.size()) + " MB  (" + std::to_string(smaller.recompressed) +
             " images recompressed)");
  }
  return written;
}

Paths smaller_task(const Paths& files, const Record& options, const Progress& progress) {
  Strength strength = strength_of(text_option(options, "strength"));
  // Options that are not an object are replaced by an empty one so that keys can be set. Otherwise
  // the copy keeps the other options, such as outdir, and only quality and max_px are overwritten.
  Record chosen = options.is_object() ? options : Record::object();
  chosen["quality"] = strength.quality;
  chosen["max_px"] = strength.max_px;
  Paths written = pdf_compress(files, chosen, progress);
  // pdf_compress picks the PDFs out of the same list by itself; here the pictures are picked by
  // extension.
  Paths pictures = image_compress(with_extensions(files, {IMAGE_EXTS.begin(), IMAGE_EXTS.end()}), chosen, progress);
  written.insert(written.end(), pictures.begin(), pictures.end());
  return written;
}

}  // namespace oz
