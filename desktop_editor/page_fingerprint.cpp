/*
 * Writes the parts of a page that decide its picture into a memory buffer and hashes them with
 * MD5. The page dictionary goes first, then the inherited entries, resources, contents and
 * annotations, always in the same order, because equal pages must give equal bytes. Objects are
 * written as text and streams as their stored bytes, so no page is drawn to compare it.
 */
#include "desktop_editor/page_fingerprint.h"

namespace oz::editor {

namespace {

// All of these run inside one mu_try: plain MuPDF calls only.
void add_obj(fz_context* ctx, fz_output* out, pdf_obj* obj) {
  // Printed in tight ASCII form; a reference prints as its number and is not followed. The newline
  // keeps neighbours apart, so 1 then 23 differs from 12 then 3.
  pdf_print_obj(ctx, out, obj, 1, 1);
  fz_write_byte(ctx, out, '\n');
}

void add_stream(fz_context* ctx, fz_output* out, pdf_obj* ref) {
  if (!pdf_is_stream(ctx, ref)) return add_obj(ctx, out, ref);
  // Raw means still compressed, which saves decoding. Anything that isn't a stream, a missing
  // entry included, is printed as an object instead.
  fz_buffer* raw = pdf_load_raw_stream(ctx, ref);
  fz_try(ctx) {
    unsigned char* data = nullptr;
    size_t size = fz_buffer_storage(ctx, raw, &data);
    fz_write_data(ctx, out, data, size);
  }
  fz_always(ctx) fz_drop_buffer(ctx, raw);
  fz_catch(ctx) fz_rethrow(ctx);
}

bool inheritable(fz_context* ctx, pdf_obj* key) {
  return pdf_name_eq(ctx, key, PDF_NAME(MediaBox)) || pdf_name_eq(ctx, key, PDF_NAME(CropBox)) ||
         pdf_name_eq(ctx, key, PDF_NAME(Rotate)) || pdf_name_eq(ctx, key, PDF_NAME(Resources));
}

// The page's place in the tree and where its inherited entries stand (moving a page copies
// them onto it) change nothing of its picture.
void add_page(fz_context* ctx, fz_output* out, pdf_obj* page) {
  int n = pdf_dict_len(ctx, page);
  for (int k = 0; k < n; ++k) {
    pdf_obj* key = pdf_dict_get_key(ctx, page, k);
    // Skipped here and written below through the inheritable lookup, so a Rotate on the page and
    // the same Rotate on its parent give the same bytes.
    if (pdf_name_eq(ctx, key, PDF_NAME(Parent)) || inheritable(ctx, key)) continue;
    add_obj(ctx, out, key);
    add_obj(ctx, out, pdf_dict_get_val(ctx, page, k));
  }
  for (pdf_obj* key : {PDF_NAME(MediaBox), PDF_NAME(CropBox), PDF_NAME(Rotate), PDF_NAME(Resources)})
    add_obj(ctx, out, pdf_dict_get_inheritable(ctx, page, key));
  // Resources changed in place (a font added for an edit) show in their own dictionaries.
  pdf_obj* resources = pdf_dict_get_inheritable(ctx, page, PDF_NAME(Resources));
  // Each entry is resolved one level: a font dictionary held as a reference prints its contents,
  // not just an unchanged number.
  for (int k = 0, r = pdf_dict_len(ctx, resources); k < r; ++k) add_obj(ctx, out, pdf_resolve_indirect(ctx, pdf_dict_get_val(ctx, resources, k)));
  pdf_obj* contents = pdf_dict_get(ctx, page, PDF_NAME(Contents));
  if (pdf_is_array(ctx, contents))
    for (int k = 0, c = pdf_array_len(ctx, contents); k < c; ++k) add_stream(ctx, out, pdf_array_get(ctx, contents, k));
  else
    add_stream(ctx, out, contents);
  pdf_obj* annots = pdf_dict_get(ctx, page, PDF_NAME(Annots));
  for (int k = 0, a = pdf_array_len(ctx, annots); k < a; ++k) {
    pdf_obj* annot = pdf_array_get(ctx, annots, k);
    add_obj(ctx, out, pdf_resolve_indirect(ctx, annot));
    // The normal appearance. Its stream is added separately because the annotation's own
    // dictionary may show only a reference to it.
    pdf_obj* look = pdf_dict_get(ctx, pdf_dict_get(ctx, annot, PDF_NAME(AP)), PDF_NAME(N));
    if (pdf_is_stream(ctx, look)) add_stream(ctx, out, look);
  }
}

}  // namespace

std::string page_fingerprint(pdf_document* doc, int i) {
  unsigned char digest[16] = {};
  mu_try([&](fz_context* ctx) noexcept {
    fz_buffer* bytes = fz_new_buffer(ctx, 4096);
    fz_output* out = nullptr;
    // Assigned inside fz_try and read in fz_always, so it must survive MuPDF's long jump.
    fz_var(out);
    fz_try(ctx) {
      out = fz_new_output_with_buffer(ctx, bytes);
      add_page(ctx, out, pdf_lookup_page_obj(ctx, doc, i));
      // Closing flushes the output, so it must come before the buffer's bytes are read.
      fz_close_output(ctx, out);
      unsigned char* data = nullptr;
      size_t size = fz_buffer_storage(ctx, bytes, &data);
      fz_md5 md5;
      fz_md5_init(&md5);
      fz_md5_update(&md5, data, size);
      fz_md5_final(&md5, digest);
    }
    fz_always(ctx) {
      fz_drop_output(ctx, out);
      fz_drop_buffer(ctx, bytes);
    }
    fz_catch(ctx) fz_rethrow(ctx);
  });
  // Sixteen raw bytes, not printable text. The length is given because a zero byte may occur among
  // them.
  return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

}  // namespace oz::editor
