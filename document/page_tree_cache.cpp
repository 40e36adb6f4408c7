#include "document/page_tree_cache.h"

#include "document/mu_context.h"

namespace oz {

PageTreeCache::PageTreeCache(pdf_document* doc) : doc_(doc) {
  try {
    mu_try([&](fz_context* ctx) noexcept { pdf_load_page_tree(ctx, doc_); });
    loaded_ = true;
  } catch (const MuError&) {
    // A broken page tree: lookups fall back to walking it.
  }
}

PageTreeCache::~PageTreeCache() {
  if (!loaded_) return;
  try {
    mu_try([&](fz_context* ctx) noexcept { pdf_drop_page_tree(ctx, doc_); });
  } catch (const MuError&) {
  }
}

}  // namespace oz
