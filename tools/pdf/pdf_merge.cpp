#include "tools/pdf/pdf_merge.h"

#include "base/errors.h"
#include "document/model/page_copy.h"
#include "tools/out_path.h"
#include "tools/pdf/field_names.h"
#include "tools/pdf/page_navigation.h"
#include "tools/pdf/tool_pdf.h"

namespace oz {

namespace fs = std::filesystem;

namespace {

// Runs inside mu_try. The form's default appearance and resources (the fonts a field's
// appearance is drawn with when it is filled in) join those of dst's form.
void carry_form_defaults(fz_context* ctx, pdf_graft_map* map, pdf_document* dst, pdf_document* src) {
  pdf_obj* src_form = pdf_dict_getp(ctx, pdf_trailer(ctx, src), "Root/AcroForm");
  if (!pdf_is_dict(ctx, src_form)) return;
  pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, dst), PDF_NAME(Root));
  pdf_obj* form = pdf_dict_get(ctx, root, PDF_NAME(AcroForm));
  if (!pdf_is_dict(ctx, form)) form = pdf_dict_put_dict(ctx, root, PDF_NAME(AcroForm), 4);
  // Fields that rely on the viewer to draw them keep being drawn.
  if (pdf_to_bool(ctx, pdf_dict_gets(ctx, src_form, "NeedAppearances")))
    pdf_dict_puts_drop(ctx, form, "NeedAppearances", PDF_TRUE);
  pdf_obj* da = pdf_dict_get(ctx, src_form, PDF_NAME(DA));
  if (da && !pdf_dict_get(ctx, form, PDF_NAME(DA))) pdf_dict_put(ctx, form, PDF_NAME(DA), da);
  pdf_obj* src_fonts = pdf_dict_getp(ctx, src_form, "DR/Font");
  int n = pdf_dict_len(ctx, src_fonts);
  if (n == 0) return;
  pdf_obj* dr = pdf_dict_get(ctx, form, PDF_NAME(DR));
  if (!pdf_is_dict(ctx, dr)) dr = pdf_dict_put_dict(ctx, form, PDF_NAME(DR), 1);
  pdf_obj* fonts = pdf_dict_get(ctx, dr, PDF_NAME(Font));
  if (!pdf_is_dict(ctx, fonts)) fonts = pdf_dict_put_dict(ctx, dr, PDF_NAME(Font), n);
  for (int i = 0; i < n; ++i) {
    pdf_obj* key = pdf_dict_get_key(ctx, src_fonts, i);
    if (pdf_dict_get(ctx, fonts, key)) continue;
    pdf_obj* copy = pdf_graft_mapped_object(ctx, map, pdf_dict_get_val(ctx, src_fonts, i));
    fz_try(ctx) pdf_dict_put(ctx, fonts, key, copy);
    fz_always(ctx) pdf_drop_obj(ctx, copy);
    fz_catch(ctx) fz_rethrow(ctx);
  }
}

constexpr int kPagesPerNode = 32;

// Runs inside mu_try. MuPDF appends a page beside the last one, which it finds by walking the
// kids from the first: over one flat /Kids that is quadratic. The root's own pages but the
// last move under a node of their own, which the walk steps over by its count.
void nest_root_pages(fz_context* ctx, pdf_document* doc) {
  pdf_obj* root = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Pages");
  pdf_obj* kids = pdf_dict_get(ctx, root, PDF_NAME(Kids));
  int n = pdf_array_len(ctx, kids), from = n;
  while (from > 0 && pdf_name_eq(ctx, pdf_dict_get(ctx, pdf_array_get(ctx, kids, from - 1), PDF_NAME(Type)),
                                 PDF_NAME(Page)))
    --from;
  int moved = n - 1 - from;
  if (moved < kPagesPerNode) return;
  pdf_obj* node = pdf_add_new_dict(ctx, doc, 4);
  fz_try(ctx) {
    pdf_dict_put(ctx, node, PDF_NAME(Type), PDF_NAME(Pages));
    pdf_dict_put_int(ctx, node, PDF_NAME(Count), moved);
    pdf_dict_put(ctx, node, PDF_NAME(Parent), root);
    pdf_obj* node_kids = pdf_dict_put_array(ctx, node, PDF_NAME(Kids), moved);
    for (int i = from; i < n - 1; ++i) {
      pdf_obj* page = pdf_array_get(ctx, kids, i);
      pdf_array_push(ctx, node_kids, page);
      pdf_dict_put(ctx, page, PDF_NAME(Parent), node);
    }
    for (int i = n - 2; i >= from; --i) pdf_array_delete(ctx, kids, i);  // each shifts the last page only
    pdf_array_insert(ctx, kids, node, from);
  }
  fz_always(ctx) pdf_drop_obj(ctx, node);
  fz_catch(ctx) fz_rethrow(ctx);
}

}  // namespace

void append_pages(pdf_document* dst, pdf_document* src, const std::vector<int>& pages) {
  GraftMapPtr map(mu_call([&](fz_context* ctx) noexcept { return pdf_new_graft_map(ctx, dst); }));
  for (int page : pages) {
    copy_page(map.get(), dst, -1, src, page);
    if (page_count(dst) % kPagesPerNode == 0) mu_try([&](fz_context* ctx) noexcept { nest_root_pages(ctx, dst); });
  }
  mu_try([&](fz_context* ctx) noexcept { carry_form_defaults(ctx, map.get(), dst, src); });
}

Paths pdf_merge(const Paths& files, const Record& options, const Progress& progress) {
  Paths pdfs = pdf_files(files);
  if (pdfs.size() < 2) throw ToolError("Select at least two PDF files.");
  DocPtr merged = new_pdf();
  NavigationCarrier navigation(merged.get());
  FieldNamer fields;
  int total = 0;
  for (size_t k = 0; k < pdfs.size(); ++k) {
    const fs::path& file = pdfs[k];
    DocPtr src = open_tool_pdf(file);
    std::vector<int> pages(page_count(src.get()));
    for (size_t i = 0; i < pages.size(); ++i) pages[i] = int(i);
    append_pages(merged.get(), src.get(), pages);
    // Each file's bookmarks under its own name; its destination names kept apart by number.
    fields.add_pages(
        navigation.carry(src.get(), pages, total, file.stem().string(), std::to_string(k + 1) + ":"));
    total += int(pages.size());
    progress("adding " + file.filename().string());
  }
  navigation.finish();
  std::string stem = safe_stem(text_option(options, "name"), "merged");
  fs::path target = out_path(pdfs.front(), options, "", ".pdf", stem);
  save_tool_pdf(merged.get(), target, total);
  progress("-> " + target.string());
  return {target};
}

}  // namespace oz
