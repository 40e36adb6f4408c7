// Helpers for pdf_processor links of our own in a MuPDF processor chain: every operator a
// link does not take over goes on to the next processor unchanged.
#pragma once

#include <mupdf/pdf.h>

namespace oz {

// A processor whose first member is the pdf_processor MuPDF calls and which knows its next.
struct ChainLink {
  pdf_processor super;
  pdf_processor* next;
};

inline ChainLink* link_of(pdf_processor* p) { return reinterpret_cast<ChainLink*>(p); }

template <class Fn>
struct Forward;
template <class... A>
struct Forward<void (*)(fz_context*, pdf_processor*, A...)> {
  template <auto Member>
  static void call(fz_context* ctx, pdf_processor* p, A... a) {
    pdf_processor* next = link_of(p)->next;
    if (next->*Member) (next->*Member)(ctx, next, a...);
  }
};

// Sets every operator of the link to go on to its next processor.
void forward_every_operator(pdf_processor& super);

}  // namespace oz
