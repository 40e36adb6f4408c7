// Readers that skip ActualText (MuPDF's among them) read a shaped cluster from its glyphs'
// ToUnicode alone: there a conjunct reads as U+FFFD and a vowel sign drawn before its letter
// reads out of order. Each glyph of such a cluster gets a code of its own that reads the
// cluster's letters in the order the glyphs are drawn, beside the ActualText that stays.
// Right-to-left clusters are drawn again base letter first and their ActualText reversed, as
// Poppler turns those lines round; a right-to-left ligature outside any span gets one.
#pragma once

#include <mupdf/pdf.h>

#include <string>
#include <vector>

namespace oz::layout {

// What each glyph reads, in drawing order, so that together they read `letters`: a glyph keeps
// `own` letters where they come next; one without or out of order reads up to where the next
// glyph's own letters come. Empty when the glyphs outnumber the letters even taken apart.
std::vector<std::u32string> glyph_letters(const std::vector<std::u32string>& own, const std::u32string& letters);

// Rewrites the clusters of cairo's CID TrueType fonts in `doc` (the pages and their forms).
void spell_clusters(pdf_document* doc);

}  // namespace oz::layout
