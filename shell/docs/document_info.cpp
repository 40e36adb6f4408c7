/*
 * Describes the current tab as one record, joining what the tab knows (source, target, password)
 * with what the model knows (pages, changes, undo state). The three public functions differ in how
 * they fill the page sizes: read from every page, copied from the first, or sent alone once the
 * document is on screen.
 */
#include "shell/docs/document_info.h"

#include "document/model/pdf_model.h"
#include "shell/bridge/bridge.h"
#include "base/text.h"

namespace oz {

namespace {

Record path_or_null(const std::optional<std::filesystem::path>& p) { return p ? Record(p->string()) : Record(); }

Record size_record(const PdfModel::ShownSize& size) {
  return Record{{"w", round2(size.w)}, {"h", round2(size.h)}, {"rot", size.rot}};
}

Record page_list(const PdfModel& model) {
  Record pages = Record::array();
  for (const auto& size : model.shown_sizes()) pages.push_back(size_record(size));
  return pages;
}

Record first_size_for_all(const PdfModel& model) {
  Record first = size_record(model.shown_size(0));
  Record pages = Record::array();
  for (int i = model.page_count(); i > 0; --i) pages.push_back(first);
  return pages;
}

Record info_with(Bridge& bridge, Record pages) {
  PdfModel& model = bridge.need_doc();
  Tab& tab = bridge.tab();
  Record info{
      {"tab", tab.id},
      {"name", tab.name()},
      {"path", path_or_null(model.path())},
      {"source", path_or_null(tab.source)},
      {"saved_to", path_or_null(tab.target)},
      {"pages", std::move(pages)},
      {"dirty", model.dirty()},
      {"can_undo", model.can_undo()},
      {"can_redo", model.can_redo()},
      {"signatures", model.signature_count()},
      {"locked", tab.password.has_value()},
      {"has_forms", model.has_forms()},
      {"title", model.title()},
      {"converted", tab.converted},
  };
  // Page operations, undo and redo answer with this record, so building it is also what starts the
  // timer for keeping unsaved changes.
  if (model.dirty()) bridge.hooks.kept_soon();
  return info;
}

}  // namespace

Record document_info(Bridge& bridge) { return info_with(bridge, page_list(bridge.need_doc())); }

Record opened_document_info(Bridge& bridge) {
  PdfModel& model = bridge.need_doc();
  // With one page there is nothing to postpone, and with none there is no first page to measure.
  if (model.page_count() < 2) return document_info(bridge);
  Record info = info_with(bridge, first_size_for_all(model));
  info["sizes_to_come"] = true;
  return info;
}

Record page_sizes(Bridge& bridge) {
  PdfModel& model = bridge.need_doc();
  // The tab's id lets the receiver match the sizes to their document.
  return Record{{"tab", bridge.tab().id}, {"pages", page_list(model)}};
}

}  // namespace oz
