#include "document/model/pdf_model.h"

#include <cstring>
#include <set>
#include <vector>

#include "document/mupdf/appended_update.h"
#include "document/mupdf/freed_memory.h"
#include "document/mupdf/mu_pdf.h"
#include "document/mupdf/page_tree.h"
#include "document/mupdf/repaired_copy.h"
#include "base/errors.h"
#include "base/files.h"

namespace oz {

PdfModel::PdfModel() {
  doc_.reset(mu_call([](fz_context* ctx) noexcept { return pdf_create_document(ctx); }));
  insert_blank_page(doc_.get(), -1, 595, 842);
}

// A sound file's first and last pages are all the open reads, so that a long file's first
// page comes at once; its other pages are read when their sizes are asked for. Any doubt,
// and one walk over the page tree serves both the repair (reading it may make MuPDF repair
// the file) and the refusal of a tree that counts pages it lacks. Saves may append to the
// file's own bytes, never to a repaired document's.
PdfModel::PdfModel(const std::filesystem::path& file) : path_(file) {
  doc_ = open_pdf_file_as_is(file);
  appendable_ = true;
  if (needs_password()) return;
  // A file with an owner password only opens without a question; its saves keep that
  // protection as they keep a user password's. Taken before any repair, whose copy is plain.
  note_protection("");
  if (page_tree_ends_found(doc_.get()) && !was_repaired()) {
    read_from_file_ = true;
    return;
  }
  PageWalk walk = walk_page_tree(doc_.get());
  if (was_repaired()) {
    appendable_ = false;
    // The walk may have met the damage before the repair: the file is judged as mended.
    if (std::optional<RepairedCopy> copy = copy_if_repaired(doc_.get())) doc_ = std::move(copy->doc);
    walk = walk_page_tree(doc_.get());
  }
  refuse_without_pages(walk);
  read_from_file_ = !was_repaired();
}

// A file cut short before its page tree opens as nothing at all: it is damaged, not empty.
// So is one whose page tree counts pages it can't find.
void PdfModel::refuse_without_pages(const PageWalk& walk) const {
  if (walk.lost) throw FileDataError(walk.error);
  if (walk.pages < 1) {
    // Only a file read as written is truly empty; one MuPDF had to mend lost its page tree.
    if (!was_repaired()) throw UserError("This PDF has no pages.");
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

bool PdfModel::was_repaired() const {
  return mu_call([&](fz_context* ctx) noexcept { return pdf_was_repaired(ctx, doc_.get()); }) != 0;
}

bool PdfModel::needs_password() const {
  return mu_call([&](fz_context* ctx) noexcept { return pdf_needs_password(ctx, doc_.get()); }) != 0;
}

bool PdfModel::authenticate(const std::string& password) {
  bool opened = mu_call([&](fz_context* ctx) noexcept {
                  return pdf_authenticate_password(ctx, doc_.get(), password.c_str());
                }) != 0;
  if (!opened) return false;
  refuse_without_pages(walk_page_tree(doc_.get()));
  note_protection(password);
  return true;
}

void PdfModel::note_protection(const std::string& password) {
  protection_ = FileProtection::of(doc_.get(), password);
  restricts_changes_ = protection_ && mu_call([&](fz_context* ctx) noexcept {
                         return !pdf_has_permission(ctx, doc_.get(), FZ_PERMISSION_EDIT) ||
                                !pdf_has_permission(ctx, doc_.get(), FZ_PERMISSION_ANNOTATE);
                       });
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

// An update of the bytes the document was opened from holds what changed, where a whole
// document would read and write every object of a long file. A new document has no such
// bytes, an update of an encrypted one would have to keep its encryption, and MuPDF writes
// no update of a file it repaired: those are written whole.
std::optional<std::string> PdfModel::update_since_base() const {
  pdf_document* doc = doc_.get();
  if (!doc->file || doc->crypt || was_repaired()) return std::nullopt;
  if (!base_) {
    base_ = std::make_shared<const std::string>(opened_bytes(doc));
    if (appendable_) file_bytes_ = base_;
  }
  try {
    return update_since_opened(doc, *base_, tail_, snapshot_options());
  } catch (const MuError& e) {
    if (e.code == FZ_ERROR_MEMORY) throw;
  }
  return std::nullopt;
}

DocState PdfModel::state() const {
  auto sizes = std::make_shared<const std::vector<ShownSize>>(shown_sizes());
  if (std::optional<std::string> update = update_since_base()) return {base_, tail_ + *update, std::move(sizes)};
  return {nullptr, serialise(), std::move(sizes)};
}

void PdfModel::snapshot() { commit_step({state(), dirty_}); }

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

// The new document is opened before the old one goes, so a failure changes nothing. Bytes
// with changes appended follow ones this model already opened and judged: they are opened as
// they are, without a walk over every page of a long file.
void PdfModel::replace_document(const DocState& state) {
  std::string whole = state.whole();
  DocPtr fresh = state.base ? open_pdf_bytes_as_is(whole) : open_pdf_bytes(whole);
  held_page_.reset();
  doc_ = std::move(fresh);
  read_sizes_ = state.sizes ? *state.sizes : std::vector<ShownSize>();
  if (state.base) {
    base_ = state.base;
    tail_ = state.bytes;
  } else {
    base_ = std::make_shared<const std::string>(std::move(whole));
    tail_.clear();
  }
  // A snapshot with changes of its own is no file to append to; the file's bytes alone are.
  appendable_ = state.base && state.base == file_bytes_ && state.bytes.empty();
  give_back_freed_memory();  // the old document's objects
  dirty_ = true;
  ++serial_;
}

void PdfModel::restore(std::string bytes) { replace_document({nullptr, std::move(bytes), nullptr}); }

void PdfModel::restore(const DocState& state) { replace_document(state); }

void PdfModel::abandon_step(PendingStep step) {
  replace_document(step.before);
  dirty_ = step.dirty;
}

void PdfModel::roll_back(UndoMark mark) {
  park_redo_ = false;
  if (undo_stack_.empty()) return;
  replace_document(undo_stack_.back_state());
  undo_stack_.take_back();
  if (parked_redo_) redo_stack_ = std::move(parked_redo_);
  dirty_ = mark.dirty;
}

bool PdfModel::undo() {
  if (undo_stack_.empty()) return false;
  parked_redo_.reset();
  DocState current = state();
  replace_document(undo_stack_.back_state());
  undo_stack_.take_back();
  redo_stack_->push_back(std::move(current));
  return true;
}

bool PdfModel::redo() {
  if (redo_stack_->empty()) return false;
  parked_redo_.reset();
  DocState current = state();
  replace_document(redo_stack_->back_state());
  redo_stack_->take_back();
  undo_stack_.push_back(std::move(current));
  return true;
}

PageFrame PdfModel::frame(int i) const {
  pdf_obj* page = mu_call([&](fz_context* ctx) noexcept { return pdf_lookup_page_obj(ctx, doc_.get(), i); });
  return PageFrame::of(page);
}

// A repaired file's objects may live only in memory; a changed one's changes do.
bool PdfModel::as_read() const {
  return read_from_file_ && serial_ == 0 && !held_page_ && !was_repaired() &&
         !mu_call([&](fz_context* ctx) noexcept { return pdf_has_unsaved_changes(ctx, doc_.get()); });
}

// Every few pages, not after each: the next pages mostly need what the last ones read (the
// page tree, fonts, the object streams they sit in), and reading it all again after every
// page costs a fifth of drawing it.
bool PdfModel::unchanged_since_opened() const {
  return doc_->file && !was_repaired() &&
         !mu_call([&](fz_context* ctx) noexcept { return pdf_has_unsaved_changes(ctx, doc_.get()); });
}

void PdfModel::let_go_of_read_objects() {
  if (++pages_since_let_go_ >= kPagesPerLetGo) let_go_of_read_objects_now();
}

bool PdfModel::let_go_of_read_objects_now() {
  if (!as_read()) return false;
  pages_since_let_go_ = 0;
  mu_try([&](fz_context* ctx) noexcept { pdf_clear_xref(ctx, doc_.get()); });
  return true;
}

namespace {

PdfModel::ShownSize shown(const PageFrame& f) {
  bool turned = f.rotation == 90 || f.rotation == 270;
  return {turned ? f.height() : f.width(), turned ? f.width() : f.height(), f.rotation};
}

PdfModel::ShownSize measured_size(const PdfModel& model, int i) { return shown(model.frame(i)); }

// A page the tree counts but MuPDF can't find (the open reads only the first and last)
// takes the size of the page before it.
PdfModel::ShownSize measured_or(const HeldPageMap& map, int i, PdfModel::ShownSize before) {
  try {
    return shown(PageFrame::of(map.page(i)));
  } catch (const MuError& e) {
    if (e.code == FZ_ERROR_MEMORY) throw;
  }
  return before;
}

}  // namespace

// Asks MuPDF whether anything changed once for the whole list: it looks through every object.
std::vector<PdfModel::ShownSize> PdfModel::shown_sizes() const {
  bool kept = unchanged_since_opened();
  if (kept && !read_sizes_.empty()) return read_sizes_;
  std::vector<ShownSize> sizes;
  int pages = page_count();
  sizes.reserve(size_t(pages));
  ShownSize before{612, 792, 0};
  HeldPageMap map(doc_.get());
  for (int i = 0; i < pages; ++i) sizes.push_back(before = measured_or(map, i, before));
  if (kept) read_sizes_ = sizes;
  return sizes;
}

PdfModel::ShownSize PdfModel::shown_size(int i) const {
  if (!read_sizes_.empty() && size_t(i) < read_sizes_.size() && unchanged_since_opened())
    return read_sizes_[size_t(i)];
  return measured_size(*this, i);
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

// A field of the AcroForm and how deep it sits in the field tree.
struct FieldAt {
  pdf_obj* field;
  int depth;
};

constexpr int kMaxFieldDepth = 32;

// Kid k of `field` when it is a field of its own (it has a name), else null.
pdf_obj* named_kid(fz_context* ctx, pdf_obj* field, int k) noexcept {
  pdf_obj* kid = pdf_array_get(ctx, pdf_dict_get(ctx, field, PDF_NAME(Kids)), k);
  return pdf_is_dict(ctx, kid) && pdf_dict_get(ctx, kid, PDF_NAME(T)) ? kid : nullptr;
}

int kid_count(pdf_obj* field) {
  return mu_call([&](fz_context* ctx) noexcept { return pdf_array_len(ctx, pdf_dict_get(ctx, field, PDF_NAME(Kids))); });
}

// Pushes the kids of `at` that are fields not met before; false when it has none (its kids
// are widgets).
bool push_named_kids(FieldAt at, const std::set<int>& seen, std::vector<FieldAt>& todo) {
  bool any = false;
  for (int k = kid_count(at.field) - 1; k >= 0; --k) {
    pdf_obj* kid = mu_call([&](fz_context* ctx) noexcept { return named_kid(ctx, at.field, k); });
    if (!kid || seen.count(mu_call([&](fz_context* ctx) noexcept { return pdf_to_num(ctx, kid); }))) continue;
    todo.push_back({kid, at.depth + 1});
    any = true;
  }
  return any;
}

// The terminal fields (those whose kids are widgets, not fields) as the AcroForm lists them:
// a few objects, where the pages' annotations would be every link of a long manual. Each
// field once, also when the tree names it twice or loops.
std::vector<pdf_obj*> terminal_fields(pdf_document* doc) {
  pdf_obj* fields = mu_call([&](fz_context* ctx) noexcept {
    return pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/AcroForm/Fields");
  });
  std::vector<FieldAt> todo;
  for (int k = mu_call([&](fz_context* ctx) noexcept { return pdf_array_len(ctx, fields); }) - 1; k >= 0; --k)
    todo.push_back({mu_call([&](fz_context* ctx) noexcept { return pdf_array_get(ctx, fields, k); }), 0});
  std::vector<pdf_obj*> found;
  std::set<int> seen;
  while (!todo.empty()) {
    FieldAt at = todo.back();
    todo.pop_back();
    int num = mu_call([&](fz_context* ctx) noexcept { return pdf_is_dict(ctx, at.field) ? pdf_to_num(ctx, at.field) : -1; });
    if (num < 0 || (num > 0 && !seen.insert(num).second)) continue;
    if (at.depth >= kMaxFieldDepth || !push_named_kids(at, seen, todo)) found.push_back(at.field);
  }
  return found;
}

}  // namespace

bool PdfModel::has_forms() const { return !terminal_fields(doc_.get()).empty(); }

int PdfModel::signature_count() const {
  int count = 0;
  for (pdf_obj* field : terminal_fields(doc_.get())) {
    count += mu_call([&](fz_context* ctx) noexcept {
      if (!pdf_name_eq(ctx, pdf_dict_get_inheritable(ctx, field, PDF_NAME(FT)), PDF_NAME(Sig))) return 0;
      pdf_obj* value = pdf_dict_get_inheritable(ctx, field, PDF_NAME(V));
      return value && !pdf_is_null(ctx, value) ? 1 : 0;
    });
  }
  return count;
}

}  // namespace oz
