// The notes export: a document's markups, sticky notes, text boxes, notes box and bookmarks
// in the Markdown and JSON forms a companion app reads too (its lines and keys are fixed).
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "document/model/pdf_model.h"
#include "document/text/page_text.h"
#include "base/record.h"

namespace oz {

// Every run of white space becomes one space; the ends are trimmed.
std::string one_line(const std::string& text);
// The page's words whose box centre lies in one of the markup's quadrilaterals (or its
// rectangle), grown by a point, joined by spaces.
std::string words_under(pdf_annot* annot, const PageFrame& frame, const std::vector<Word>& words);

// The export items of page i: {kind, text, note (markups), colour (when it has one; never
// a text box)} in the order of their boxes' tops, then left edges. Hidden items are left out.
Record page_items(PdfModel& model, int i);

// The NotesExport record: app, document, exported, exported_label, notes, bookmarks, pages;
// the pages read from the model, notes and bookmarks left empty for add_memory.
Record notes_record(PdfModel& model, const std::string& document, std::time_t now);
// The document memory's notes box and bookmarks (pages counted from 1) into the record.
void add_memory(Record& record, const Record& memory);

std::string notes_markdown(const Record& record);
std::string notes_json(const Record& record);

}  // namespace oz
