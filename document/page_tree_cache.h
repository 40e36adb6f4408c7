// Fast page lookups for one read-only pass over many pages (the document record, say):
// without it each lookup walks the page tree from the top.
#pragma once

#include "document/mu_handles.h"

namespace oz {

class PageTreeCache {
 public:
  // Nothing may change the document's page tree while the cache lives.
  explicit PageTreeCache(pdf_document* doc);
  ~PageTreeCache();
  PageTreeCache(const PageTreeCache&) = delete;
  PageTreeCache& operator=(const PageTreeCache&) = delete;

 private:
  pdf_document* doc_;
  bool loaded_ = false;
};

}  // namespace oz
