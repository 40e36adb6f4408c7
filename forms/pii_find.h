// The personal-number finder: patterns with checksums over a page's lines, and the person's
// own saved details found as literal text.
#pragma once

#include <string>
#include <vector>

#include "base/record.h"
#include "document/text/page_lines.h"

namespace oz::forms {

struct PiiFind {
  int page = 0;
  std::string kind, label, text;
  Rect rect;  // unrotated page space: the union of the words the match touches
  double conf = 0;
  std::string line;
};

struct OwnDetail {
  std::string key, label, value;
};

// The saved details to look for, in the order they are tried.
std::vector<OwnDetail> own_details(const Record& details);

// The finds of one page's lines, before finds of all pages are weighed against each other.
std::vector<PiiFind> find_in_lines(int page, const std::vector<PageLine>& lines, const std::vector<OwnDetail>& own);

// Ordered by confidence; finds mostly covered by a surer one on the same page dropped; then
// ordered by page, top and left.
std::vector<PiiFind> keep_best(std::vector<PiiFind> finds);

// Every page of the document, read with the looks of its boxes so typed answers count.
std::vector<PiiFind> find_personal(pdf_document* doc, const std::vector<OwnDetail>& own = {});
// The numbers the check before sharing is sure of.
std::vector<PiiFind> find_private(pdf_document* doc);

// The finder reads the pages only: the sentence naming the attached files it didn't look
// through, empty when there are none.
std::string unread_attachments_note(pdf_document* doc);

}  // namespace oz::forms
