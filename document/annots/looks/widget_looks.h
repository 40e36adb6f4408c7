// Form boxes that carry no picture of their present state (pdfTeX's hyperref writes none and
// asks viewers to draw them): each is given one from its value, so what a viewer, a print or a
// baked copy shows is what the app shows.
#pragma once

#include <string>

#include "document/mupdf/mu_handles.h"

namespace oz {

// Gives every widget of the page that has no look for its present state one; answers how many
// are still without one (MuPDF could draw none for them).
int give_missing_looks(pdf_page* page);

// The same for every page; then, when no widget is left without a look, the form stops asking
// viewers to draw its boxes themselves (their own fonts lose letters). Answers those left.
int settle_widget_looks(pdf_document* doc);

// For the page's picture only: when a box of page i has a value its look leaves out
// (LibreOffice's empty "/Tx BMC EMC", left to viewers), a copy of the document in memory with
// looks drawn for them, else null. The document itself is left as it is.
DocPtr copy_showing_values(pdf_document* doc, int i);

class SharedBoxFace;

// Draws the widget's look anew from its value (a text Helvetica lacks letters of in a face
// that has them, the shared one when given).
void redraw_widget(pdf_annot* widget, SharedBoxFace* shared = nullptr);

// The operators drawing a widget's background and border as its /MK gives them.
std::string widget_frame(pdf_annot* widget);

// A check box's or radio button's looks: its on state as a ZapfDingbats mark (its /MK caption,
// else a tick or a dot) inside its border and background, and Off as border and background.
// The font goes into the form's resources too, so other tools can redraw the mark.
void write_check_look(pdf_annot* widget);

}  // namespace oz
