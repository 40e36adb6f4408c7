#include "shell/docs/document_info.h"

#include "document/model/pdf_model.h"
#include "shell/bridge/bridge.h"
#include "base/text.h"

namespace oz {

namespace {

Record path_or_null(const std::optional<std::filesystem::path>& p) { return p ? Record(p->string()) : Record(); }

Record page_list(const PdfModel& model) {
  Record pages = Record::array();
  for (const auto& size : model.shown_sizes())
    pages.push_back(Record{{"w", round2(size.w)}, {"h", round2(size.h)}, {"rot", size.rot}});
  return pages;
}

}  // namespace

Record document_info(Bridge& bridge) {
  PdfModel& model = bridge.need_doc();
  Tab& tab = bridge.tab();
  Record info{
      {"tab", tab.id},
      {"name", tab.name()},
      {"path", path_or_null(model.path())},
      {"source", path_or_null(tab.source)},
      {"saved_to", path_or_null(tab.target)},
      {"pages", page_list(model)},
      {"dirty", model.dirty()},
      {"can_undo", model.can_undo()},
      {"can_redo", model.can_redo()},
      {"signatures", model.signature_count()},
      {"locked", tab.password.has_value()},
      {"has_forms", model.has_forms()},
      {"title", model.title()},
      {"converted", tab.converted},
  };
  if (model.dirty()) bridge.hooks.kept_soon();
  return info;
}

}  // namespace oz
