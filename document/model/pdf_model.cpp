#include "document/model/pdf_model.h"

#include <cstring>

#include "document/mupdf/freed_memory.h"
#include "document/mupdf/mu_pdf.h"
#include "document/mupdf/repaired_copy.h"
#include "base/errors.h"
#include "base/files.h"

namespace oz {

PdfModel::PdfModel() {
  doc_.reset(mu_call([](fz_context* ctx) noexcept { return pdf_create_document(ctx); }));
  insert_blank_page(doc_.get(), -1, 595, 842);
}

// A file MuPDF had to repair is worked on as its repaired copy (repaired_copy.h), which
// saves can't append to: its bytes are not the file's.
PdfModel::PdfModel(const std::filesystem::path& file) : path_(file) {
  DocPtr opened = open_pdf_bytes_as_is(read_file(file));
  std::optional<RepairedCopy> repaired = repaired_copy(opened.get());
  appendable_ = !repaired;
  doc_ = repaired ? std::move(repaired->doc) : std::move(opened);
  if (!needs_password()) refuse_without_pages();
}

// A file cut short before its page tree opens as nothing at all: it is damaged, not empty.
// So is one whose page tree counts pages it can't find.
void PdfModel::refuse_without_pages() const {
  int pages = 0;
  try {
    pages = page_count();
    for (int i = 0; i < pages; ++i) mu_call([&](fz_context* ctx) noexcept { return pdf_lookup_page_obj(ctx, doc_.get(), i); });
  } catch (const MuError& e) {
    throw FileDataError(e.what());
  }
  if (pages < 1) {
    // Only a file read as written is truly empty; one MuPDF had to mend lost its page tree.
    if (!mu_call([&](fz_context* ctx) noexcept { return pdf_was_repaired(ctx, doc_.get()); }))
      throw UserError("This PDF has no pages.");
    throw FileDataError("no pages found");
  }
}

PdfModel::~PdfModel() = default;

PdfModel::OwnedFolder::~OwnedFolder() {
  if (!path) return;
  std::error_code ec;
  std::filesystem::remove_all(*path, ec);
}

void PdfModel::keep_undo_steps_in(std::filesystem::path folder, size_t memory_budget) {
  undo_folder_.path = folder;
  memory_budget_ = memory_budget;
  undo_stack_.spill_to(folder, "undo", memory_budget);
  redo_stack_->spill_to(folder, "redo-" + std::to_string(redo_stacks_++), memory_budget);
}

std::unique_ptr<UndoSteps> PdfModel::new_redo_stack() {
  auto steps = std::make_unique<UndoSteps>();
  if (undo_folder_.path)
    steps->spill_to(*undo_folder_.path, "redo-" + std::to_string(redo_stacks_++), memory_budget_);
  return steps;
}

bool PdfModel::needs_password() const {
  return mu_call([&](fz_context* ctx) noexcept { return pdf_needs_password(ctx, doc_.get()); }) != 0;
}

bool PdfModel::authenticate(const std::string& password) {
  bool opened = mu_call([&](fz_context* ctx) noexcept {
                  return pdf_authenticate_password(ctx, doc_.get(), password.c_str());
                }) != 0;
  if (!opened) return false;
  refuse_without_pages();
  protection_ = FileProtection::of(doc_.get(), password);
  return true;
}

int PdfModel::page_count() const {
  return mu_call([&](fz_context* ctx) noexcept { return pdf_count_pages(ctx, doc_.get()); });
}

PagePtr PdfModel::page(int i) const { return load_page(doc_.get(), i); }

pdf_page* PdfModel::hold_page(int i) {
  held_page_ = page(i);
  return held_page_.get();
}

// The file's own broken objects would stop every snapshot and save: they are left out once
// a write has failed, and a write that still fails is the file's fault.
std::string PdfModel::serialise() const {
  try {
    return write_pdf_bytes(doc_.get(), snapshot_options());
  } catch (const MuError& e) {
    if (e.code == FZ_ERROR_MEMORY || drop_unreadable_objects(doc_.get()) == 0) throw;
  }
  try {
    return write_pdf_bytes(doc_.get(), snapshot_options());
  } catch (const MuError& e) {
    if (e.code == FZ_ERROR_MEMORY) throw;
    throw FileDataError(e.what());
  }
}

void PdfModel::snapshot() { commit_step({serialise(), dirty_}); }

void PdfModel::commit_step(PendingStep step) {
  undo_stack_.push_back(std::move(step.before));
  while (undo_stack_.size() > kUndoSteps) undo_stack_.pop_front();
  if (park_redo_) {
    parked_redo_ = std::move(redo_stack_);
    redo_stack_ = new_redo_stack();
  } else {
    parked_redo_.reset();
    redo_stack_->clear();
  }
  park_redo_ = false;
  dirty_ = true;
  ++serial_;
}

PdfModel::UndoMark PdfModel::undo_mark() {
  park_redo_ = true;
  return {dirty_};
}

// The new document is opened before the old one goes, so a failure changes nothing.
void PdfModel::replace_document(const std::string& bytes) {
  DocPtr fresh = open_pdf_bytes(bytes);
  held_page_.reset();
  doc_ = std::move(fresh);
  appendable_ = false;  // opened from a snapshot, not from the file
  give_back_freed_memory();  // the old document's objects
  dirty_ = true;
  ++serial_;
}

void PdfModel::restore(std::string bytes) { replace_document(bytes); }

void PdfModel::abandon_step(PendingStep step) {
  replace_document(step.before);
  dirty_ = step.dirty;
}

void PdfModel::roll_back(UndoMark mark) {
  park_redo_ = false;
  if (undo_stack_.empty()) return;
  replace_document(undo_stack_.back());
  undo_stack_.take_back();
  if (parked_redo_) redo_stack_ = std::move(parked_redo_);
  dirty_ = mark.dirty;
}

bool PdfModel::undo() {
  if (undo_stack_.empty()) return false;
  parked_redo_.reset();
  std::string current = serialise();
  replace_document(undo_stack_.back());
  undo_stack_.take_back();
  redo_stack_->push_back(std::move(current));
  return true;
}

bool PdfModel::redo() {
  if (redo_stack_->empty()) return false;
  parked_redo_.reset();
  std::string current = serialise();
  replace_document(redo_stack_->back());
  redo_stack_->take_back();
  undo_stack_.push_back(std::move(current));
  return true;
}

PageFrame PdfModel::frame(int i) const {
  pdf_obj* page = mu_call([&](fz_context* ctx) noexcept { return pdf_lookup_page_obj(ctx, doc_.get(), i); });
  return PageFrame::of(page);
}

PdfModel::ShownSize PdfModel::shown_size(int i) const {
  PageFrame f = frame(i);
  bool turned = f.rotation == 90 || f.rotation == 270;
  return {turned ? f.height() : f.width(), turned ? f.width() : f.height(), f.rotation};
}

Point PdfModel::to_page(int i, double x, double y, double zoom) const {
  return frame(i).to_page({x / zoom, y / zoom});
}

Rect PdfModel::rect_to_page(int i, double x0, double y0, double x1, double y1, double zoom) const {
  return frame(i).rect_to_page({x0 / zoom, y0 / zoom, x1 / zoom, y1 / zoom});
}

Rect PdfModel::rect_to_canvas(int i, Rect page_rect, double zoom) const {
  Rect r = frame(i).rect_to_shown(page_rect);
  return {r.x0 * zoom, r.y0 * zoom, r.x1 * zoom, r.y1 * zoom};
}

std::string PdfModel::title() const {
  char value[1024] = "";
  int size = mu_call([&](fz_context* ctx) noexcept {
    return fz_lookup_metadata(ctx, &doc_->super, FZ_META_INFO_TITLE, value, sizeof value);
  });
  if (size <= 0) return "";
  if (size <= int(sizeof value)) return value;
  std::string longer(size_t(size) + 1, '\0');
  mu_try([&](fz_context* ctx) noexcept {
    fz_lookup_metadata(ctx, &doc_->super, FZ_META_INFO_TITLE, longer.data(), size + 1);
  });
  longer.resize(std::strlen(longer.c_str()));
  return longer;
}

namespace {

// Calls visit(ctx, widget) for every widget annotation of every page, without loading pages.
template <class Visit>
void each_widget(pdf_document* doc, Visit&& visit) {
  mu_try([&](fz_context* ctx) noexcept {
    int pages = pdf_count_pages(ctx, doc);
    for (int p = 0; p < pages; ++p) {
      pdf_obj* annots = pdf_dict_get(ctx, pdf_lookup_page_obj(ctx, doc, p), PDF_NAME(Annots));
      int n = pdf_array_len(ctx, annots);
      for (int a = 0; a < n; ++a) {
        pdf_obj* annot = pdf_array_get(ctx, annots, a);
        if (pdf_name_eq(ctx, pdf_dict_get(ctx, annot, PDF_NAME(Subtype)), PDF_NAME(Widget)) && !visit(ctx, annot))
          return;
      }
    }
  });
}

}  // namespace

bool PdfModel::has_forms() const {
  bool found = false;
  each_widget(doc_.get(), [&](fz_context*, pdf_obj*) noexcept {
    found = true;
    return false;
  });
  return found;
}

int PdfModel::signature_count() const {
  // The field a widget belongs to: the nearest dictionary with a name of its own.
  constexpr int kMaxFields = 4096;
  int signed_fields[kMaxFields];
  int count = 0;
  each_widget(doc_.get(), [&](fz_context* ctx, pdf_obj* widget) noexcept {
    if (!pdf_name_eq(ctx, pdf_dict_get_inheritable(ctx, widget, PDF_NAME(FT)), PDF_NAME(Sig))) return true;
    pdf_obj* value = pdf_dict_get_inheritable(ctx, widget, PDF_NAME(V));
    if (!value || pdf_is_null(ctx, value)) return true;
    pdf_obj* field = widget;
    while (!pdf_dict_get(ctx, field, PDF_NAME(T)) && pdf_dict_get(ctx, field, PDF_NAME(Parent)))
      field = pdf_dict_get(ctx, field, PDF_NAME(Parent));
    int num = pdf_to_num(ctx, field);
    for (int k = 0; k < count; ++k)
      if (num != 0 && signed_fields[k] == num) return true;
    if (count < kMaxFields) signed_fields[count++] = num;
    return true;
  });
  return count;
}

}  // namespace oz
