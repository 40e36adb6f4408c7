// One open PDF: the MuPDF document, the file behind it, undo and redo, the changed flag and
// the operations that change the document.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "document/mupdf/file_protection.h"
#include "document/mupdf/mu_handles.h"
#include "document/mupdf/page_frame.h"
#include "document/mupdf/page_tree.h"
#include "document/model/undo_steps.h"

namespace oz {

// Said after a save of a signed document that save_keeping_protection had to write whole.
inline constexpr const char* kSignatureRewritten =
    "Its digital signature no longer holds - the changes couldn't be added after what was signed.";

class PdfModel {
 public:
  static constexpr size_t kUndoSteps = 40;

  // A new document with one blank 595 x 842 page.
  PdfModel();
  // Opens the file through MuPDF's file stream (a damaged file MuPDF repaired: a sound copy
  // of it in memory). Missing or unreadable file: std::system_error;
  // not a readable PDF, or one with no page to be found: FileDataError (for a
  // password-protected file, which opens locked, from authenticate).
  explicit PdfModel(const std::filesystem::path& file);
  ~PdfModel();
  PdfModel(const PdfModel&) = delete;
  PdfModel& operator=(const PdfModel&) = delete;

  bool needs_password() const;
  bool authenticate(const std::string& password);
  // The file opened or last saved is encrypted (with or without a password to open it):
  // plain saves keep that protection.
  bool keeps_protection() const { return protection_.has_value(); }
  const std::optional<FileProtection>& protection() const { return protection_; }
  // The file as opened forbids changing it or its notes to whoever opened it.
  bool restricts_changes() const { return restricts_changes_; }

  const std::optional<std::filesystem::path>& path() const { return path_; }
  int page_count() const;
  bool dirty() const { return dirty_; }
  // The person chose to leave the changes unsaved: nothing counts as changed any more.
  void mark_unchanged() { dirty_ = false; }
  bool can_undo() const { return !undo_stack_.empty(); }
  bool can_redo() const { return !redo_stack_->empty(); }
  // Oldest first / newest last; every entry an unencrypted document: the bytes a document was
  // opened from with what changed since appended, or a whole document.
  const UndoSteps& undo_stack() const { return undo_stack_; }
  const UndoSteps& redo_stack() const { return *redo_stack_; }
  // Older undo and redo entries go to owner-only files in this folder, which is removed
  // with the model.
  void keep_undo_steps_in(std::filesystem::path folder, size_t memory_budget = UndoSteps::kMemoryBudget);
  // The document as it is now, as an undo step keeps it: for copies that must open as this
  // document, without writing every object of a long file.
  DocState current_state() const { return state(); }
  // Grows with every new step, undo, redo and restore: a change mark for later readers.
  uint64_t change_serial() const { return serial_; }
  // The live document; replaced by a new object at every undo, redo and restore.
  pdf_document* doc() const { return doc_.get(); }

  // Page i (no range check: callers check 0 <= i < page_count()).
  PagePtr page(int i) const;
  // The page whose annotation or field handles were handed out last; dropped when the
  // document is replaced.
  pdf_page* hold_page(int i);
  pdf_page* held_page() const { return held_page_.get(); }
  void release_held_page() { held_page_.reset(); }

  // Undo: call snapshot once before the first change of every user action.
  void snapshot();
  // Replaces the document with these bytes (or this state); on failure the document stays
  // as it was.
  void restore(std::string bytes);
  void restore(const DocState& state);
  // What a snapshot changes besides the undo stack, taken before it so that an edit that
  // fails after its snapshot can be taken back as if it never started.
  // The redo list is put aside by the next snapshot instead of emptied, until
  // keep_step() or the next change of the lists.
  struct UndoMark {
    bool dirty;
  };
  UndoMark undo_mark();
  // Restores the newest undo entry (the failed edit's own snapshot), drops it, and puts the
  // changed flag and the redo stack back as they were at the mark.
  void roll_back(UndoMark mark);
  // The action after undo_mark() stands: what was put aside for roll_back goes.
  void keep_step() {
    parked_redo_.reset();
    park_redo_ = false;
  }
  bool undo();
  bool redo();

  // A step kept only once the change turns out to change something: begin takes the
  // document as it is; commit makes that the newest undo step (as snapshot does); abandon
  // puts the document back and leaves undo, redo and the changed flag as they were.
  struct PendingStep {
    DocState before;
    bool dirty = false;
  };
  PendingStep begin_step() const { return {state(), dirty_}; }
  void commit_step(PendingStep step);
  void abandon_step(PendingStep step);

  // Full save to target (through "<target>.tmp"), with object streams; AES-256 when a
  // password is given.
  void save(const std::filesystem::path& target, const std::string& user_password = "",
            const std::string& owner_password = "");
  // Save with the protection of the file opened or last saved (the same passwords and
  // permissions); unencrypted when that file had none. Changes that only add are appended
  // to the file's own bytes; anything else is written whole, with object streams. True when
  // the file's bytes lead the saved ones, so that its signatures still hold.
  bool save_keeping_protection(const std::filesystem::path& target);
  // The document's bytes as save_keeping_protection writes them; `appended` as it answers.
  std::string bytes_keeping_protection(bool* appended = nullptr) const;

  PixmapPtr render(int i, double zoom) const;
  std::string render_png(int i, double zoom) const;
  std::string render_jpeg(int i, double zoom, int quality) const;
  void export_png(int i, const std::filesystem::path& target, int dpi = 150) const;

  using ShownSize = oz::ShownSize;
  // The page as shown, in points (rotation applied).
  ShownSize shown_size(int i) const;
  // Every page's, in order. Kept while nothing changed since the document was opened (from
  // its file or an undo step, which brings its own), so that dropping what MuPDF read
  // (let_go_of_read_objects), or an undo, doesn't make listing them read every page again.
  std::vector<ShownSize> shown_sizes() const;
  // Objects MuPDF read from the file and nothing holds any more are dropped, to be read again
  // when asked for: paging through a long file then holds what the last few pages need, not
  // every page read so far. Called after each page drawn, it lets go every kPagesPerLetGo
  // calls. Only while nothing in the document changed since it was read from its file
  // (MuPDF would drop a changed object too).
  static constexpr int kPagesPerLetGo = 8;
  void let_go_of_read_objects();
  // The same at once, true when it let go: after reading every page's size, say.
  bool let_go_of_read_objects_now();
  std::string title() const;
  bool has_forms() const;
  int signature_count() const;

  // Display points (divided by zoom) to unrotated page space, and back.
  PageFrame frame(int i) const;
  Point to_page(int i, double x, double y, double zoom = 1) const;
  Rect rect_to_page(int i, double x0, double y0, double x1, double y1, double zoom = 1) const;
  Rect rect_to_canvas(int i, Rect page_rect, double zoom = 1) const;

  // Page operations; each is one undo step.
  void rotate(int i, int degrees);
  void delete_page(int i);
  void move_page(int i, int target);
  void duplicate_page(int i);
  void insert_pdf(int i, const std::filesystem::path& file);
  void insert_blank(int i);
  void crop(int i, Rect page_rect);
  // A new PDF of the listed pages; the model is not changed.
  void extract_pages(const std::vector<int>& pages, const std::filesystem::path& target,
                     const std::string& user_password = "") const;

 private:
  std::string serialise() const;
  DocState state() const;
  std::optional<std::string> update_since_base() const;
  std::optional<std::string> appended_bytes() const;
  void refuse_without_pages(const PageWalk& walk) const;
  bool was_repaired() const;
  bool as_read() const;
  void note_protection(const std::string& password);
  bool unchanged_since_opened() const;
  void replace_document(const DocState& state);
  void write_saved(const std::filesystem::path& target, const std::string& bytes, const std::string& password);
  std::unique_ptr<UndoSteps> new_redo_stack();

  // Removes the folder of undo files; declared first, so it goes after the lists.
  struct OwnedFolder {
    std::optional<std::filesystem::path> path;
    ~OwnedFolder();
  };

  OwnedFolder undo_folder_;
  uint64_t redo_stacks_ = 0;
  std::optional<std::filesystem::path> path_;
  DocPtr doc_;
  // What doc_ was opened from: base_ (read from doc_ when first needed) followed by tail_.
  // A step then keeps only an update of what changed since.
  mutable std::shared_ptr<const std::string> base_;
  std::string tail_;
  // base_ while it is the file's own bytes with the protection they were opened with: a step
  // back to it alone is the file again, and saves may append to it (a signature stays whole).
  mutable std::shared_ptr<const std::string> file_bytes_;
  std::optional<FileProtection> protection_;
  PagePtr held_page_;
  UndoSteps undo_stack_;
  std::unique_ptr<UndoSteps> redo_stack_ = std::make_unique<UndoSteps>();
  std::unique_ptr<UndoSteps> parked_redo_;
  size_t memory_budget_ = UndoSteps::kMemoryBudget;
  bool read_from_file_ = false;  // the document is the file's own, not a repaired copy
  mutable std::vector<ShownSize> read_sizes_;
  bool park_redo_ = false;
  bool dirty_ = false;
  bool restricts_changes_ = false;
  // doc_ is the file as opened with its protection, changed in place: saves may append.
  bool appendable_ = false;
  uint64_t serial_ = 0;
  int pages_since_let_go_ = 0;
};

}  // namespace oz
