// The translated A4 PDF: each translated page under a "Page n" marker, laid out from the
// marks the instructions ask for (headings, lists, tables), with the page's own pictures and
// a footer on every page.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "translate/pdf/body_html.h"
#include "translate/pdf/blocks.h"
#include "translate/pdf/pdf_names.h"
#include "translate/pdf/picture_places.h"

namespace oz {
class PdfModel;
}

namespace oz::translate {

// The places of the page's pictures, rendered; the caller holds the bridge lock.
std::vector<PicturePlace> page_pictures(PdfModel& model, int index);

// Writes the PDF in place, in one write, and answers its path. `lang`: the language's tag
// for the layout (it picks the faces of Chinese and Japanese). ValueError "nothing
// translated" when no translation has text; a write failure as std::system_error.
std::filesystem::path make_pdf(const std::filesystem::path& target, const std::string& name, const std::string& language,
                               const Translations& translations, const PicturesByPage& pictures,
                               const std::string& lang = "");

}  // namespace oz::translate
