/*
 * Turns HTML into MuPDF stories and measures or records what they lay out. A story is made first,
 * then placed in an area, then drawn, either into a device that only takes its bounds or into a
 * display list to be run later. placed_ink_width and placed_drawing place nothing themselves, so a
 * placement has to come before them. Drawing also moves the story on: the next placement starts
 * after what was drawn.
 */
#include "document/layout/story.h"

namespace oz::layout {

StoryPtr new_story(const std::string& body, const std::string& css, const std::string& body_attributes, fz_archive* archive) {
  std::string html = "<body" + (body_attributes.empty() ? "" : " " + body_attributes) + ">" + body + "</body>";
  BufferPtr source(mu_call([&](fz_context* ctx) noexcept {
    return fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(html.data()), html.size());
  }));
  // 12 is the default font size in points, which the style sheet can override.
  return StoryPtr(mu_call([&](fz_context* ctx) noexcept { return fz_new_story(ctx, source.get(), css.c_str(), 12, archive); }));
}

ArchivePtr new_archive() {
  return ArchivePtr(mu_call([](fz_context* ctx) noexcept { return fz_new_tree_archive(ctx, nullptr); }));
}

void add_to_archive(fz_archive* archive, const std::string& name, const std::string& bytes) {
  BufferPtr buffer(mu_call([&](fz_context* ctx) noexcept {
    return fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  }));
  mu_try([&](fz_context* ctx) noexcept { fz_tree_archive_add_buffer(ctx, archive, name.c_str(), buffer.get()); });
}

Placed place_story(fz_story* story, float w, float h) {
  Placed placed;
  mu_try([&](fz_context* ctx) noexcept {
    fz_rect filled = fz_empty_rect;
    placed.more = fz_place_story(ctx, story, fz_make_rect(0, 0, w, h), &filled) != 0;
    // The area starts at y 0, so the bottom edge of what was filled is its height.
    placed.height = fz_is_empty_rect(filled) ? 0 : filled.y1;
  });
  return placed;
}

float ink_width(fz_story* story) {
  // Text narrower than this doesn't wrap, so its ink comes out at its natural width.
  constexpr float WIDE = 20000;
  mu_try([&](fz_context* ctx) noexcept {
    fz_rect filled = fz_empty_rect;
    fz_place_story(ctx, story, fz_make_rect(0, 0, WIDE, WIDE), &filled);
  });
  return placed_ink_width(story);
}

float placed_ink_width(fz_story* story) {
  fz_rect ink = fz_empty_rect;
  mu_try([&](fz_context* ctx) noexcept {
    fz_device* dev = fz_new_bbox_device(ctx, &ink);
    fz_try(ctx) {
      fz_draw_story(ctx, story, dev, fz_identity);
      fz_close_device(ctx, dev);
    }
    fz_always(ctx) fz_drop_device(ctx, dev);
    fz_catch(ctx) fz_rethrow(ctx);
  });
  // Ink from x 5 to 65 gives 60: the blank to its left isn't counted.
  return fz_is_empty_rect(ink) ? 0 : ink.x1 - ink.x0;
}

DisplayListPtr placed_drawing(fz_story* story) {
  // Owned outside mu_try, so the list is freed when the drawing fails.
  DisplayListPtr list(mu_call([](fz_context* ctx) noexcept { return fz_new_display_list(ctx, fz_infinite_rect); }));
  mu_try([&](fz_context* ctx) noexcept {
    fz_device* dev = fz_new_list_device(ctx, list.get());
    fz_try(ctx) {
      fz_draw_story(ctx, story, dev, fz_identity);
      fz_close_device(ctx, dev);
    }
    fz_always(ctx) fz_drop_device(ctx, dev);
    fz_catch(ctx) fz_rethrow(ctx);
  });
  return list;
}

}  // namespace oz::layout
