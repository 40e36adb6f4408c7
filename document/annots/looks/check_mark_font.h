// Check boxes and radio buttons draw their marks in ZapfDingbats, named /ZaDb: a reader that
// draws a field's look again from the form's default resources (/DR) must find it there.
#pragma once

#include "document/mupdf/mu_handles.h"

namespace oz {

// The form's /ZaDb (the standard ZapfDingbats) in its /DR fonts, added unless it has one, in
// the font's own encoding.
// Runs inside mu_try.
pdf_obj* add_check_mark_font(fz_context* ctx, pdf_document* doc) noexcept;

}  // namespace oz
