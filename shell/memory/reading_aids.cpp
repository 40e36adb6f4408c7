#include "shell/memory/reading_aids.h"

#include "document/outline.h"
#include "document/model/pdf_model.h"
#include "document/text/text_search.h"
#include "shell/bridge/bridge.h"
#include "shell/docs/document_details.h"
#include "shell/memory/search_stops.h"

namespace oz {

namespace {

Record or_null(const std::optional<int>& v) { return v ? Record(*v) : Record(); }
Record or_null(const std::optional<double>& v) { return v ? Record(*v) : Record(); }

Record rect_record(const Rect& r) { return Record::array({r.x0, r.y0, r.x1, r.y1}); }

// The page tells both what it wants and whether the window fills the screen now: the
// person may have changed it with the window's own button.
Record fullscreen(Bridge& bridge, const Args& args) {
  args.at_most(2);
  bool wanted = args.flag_or(0, false), full_now = args.flag_or(1, false);
  if (PageWindow* window = bridge.window(); window && wanted != full_now) window->set_fullscreen(wanted);
  return Record{{"fullscreen", wanted}};
}

Record outline(Bridge& bridge, const Args& args) {
  args.at_most(0);
  auto held = bridge.lock();
  Record entries = Record::array();
  for (const OutlineEntry& e : read_outline(bridge.need_doc()))
    entries.push_back(Record{{"level", e.level}, {"title", e.title}, {"page", or_null(e.page)}, {"y", or_null(e.y)}});
  return Record{{"outline", entries}};
}

SearchOptions search_options(const Args& args) {
  SearchOptions options;
  if (!args.has(1)) return options;
  const Record& given = args.at(1);
  if (!given.is_object()) return options;
  options.match_case = given.value("match_case", Record(false)) == true;
  options.whole_words = given.value("whole_words", Record(false)) == true;
  return options;
}

// A long search holds the bridge lock throughout: the document can't change under it. The
// next search call of the tab (an empty one to just stop) ends it after the page it is on.
// A page whose text takes too long to read is left out and named in `unsearched`.
Record search(SearchStops& stops, Bridge& bridge, const Args& args) {
  args.at_most(2);
  std::string text = args.optional_text(0).value_or("");
  SearchOptions options = search_options(args);
  std::string tab = bridge.current_tab()->id;
  uint64_t mine = stops.begin(tab);
  bool stopped = false;
  options.stopped = [&] { return stopped = stops.stopped(tab, mine); };
  Record left_out = Record::array();
  options.left_out = [&](int page) { left_out.push_back(page); };
  auto held = bridge.lock();
  const PdfModel& model = bridge.need_doc();
  Record hits = Record::array();
  for (const SearchHit& hit : search_document(model, text, options)) {
    Record rects = Record::array();
    for (const Rect& r : hit.rects) rects.push_back(rect_record(r));
    Record snippet;
    if (hit.snippet)
      snippet = Record{{"before", hit.snippet->before}, {"match", hit.snippet->match}, {"after", hit.snippet->after}};
    hits.push_back(Record{{"page", hit.page}, {"rect", rects[0]}, {"rects", rects}, {"snippet", snippet}});
  }
  Record answer{{"hits", hits}};
  if (!left_out.empty()) answer["unsearched"] = left_out;
  if (stopped) answer["cancelled"] = true;
  return answer;
}

Record details(Bridge& bridge, const Args& args) {
  args.at_most(0);
  auto held = bridge.lock();
  return Record{{"rows", document_details(bridge)}};
}

}  // namespace

void add_reading_aids(Bridge& bridge) {
  bridge.calls().add({"fullscreen", "ReadMixin", Wrapper::safe, fullscreen});
  bridge.calls().add({"outline", "ReadMixin", Wrapper::safe, outline});
  auto stops = std::make_shared<SearchStops>();
  bridge.calls().add({"search", "ReadMixin", Wrapper::safe,
                      [stops](Bridge& b, const Args& a) { return search(*stops, b, a); }});
  bridge.calls().add({"details", "ReadMixin", Wrapper::safe, details});
}

}  // namespace oz
