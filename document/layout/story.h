// Stories of MuPDF's HTML layout, made and measured the same way by every page flow.
#pragma once

#include <mupdf/fitz.h>

#include <string>

#include "document/mupdf/mu_handles.h"

namespace oz::layout {

using StoryPtr = MuPtr<fz_story, fz_drop_story>;
using ArchivePtr = MuPtr<fz_archive, fz_drop_archive>;
using DisplayListPtr = MuPtr<fz_display_list, fz_drop_display_list>;

// A story of `body` (the inside of the body element, whose attributes are `body_attributes`)
// with the style sheet; its pictures come from `archive` when one is given.
StoryPtr new_story(const std::string& body, const std::string& css, const std::string& body_attributes = "",
                   fz_archive* archive = nullptr);

// An archive of named files in memory, for a story's pictures.
ArchivePtr new_archive();
void add_to_archive(fz_archive* archive, const std::string& name, const std::string& bytes);

// The story placed in (0, 0) - (w, h): how high it fills, and whether some is left over.
struct Placed {
  float height = 0;
  bool more = false;
};
Placed place_story(fz_story* story, float w, float h);

// The width of the story's ink when it has room to spare (a fresh story; it is placed).
float ink_width(fz_story* story);
// The width of the ink of the story as last placed.
float placed_ink_width(fz_story* story);

// What the story as last placed draws, kept to be drawn later.
DisplayListPtr placed_drawing(fz_story* story);

}  // namespace oz::layout
