#include "platform/clipboard.h"

#include <gtk/gtk.h>

namespace oz::platform {

namespace {

bool set_picture(const std::string& png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return false;
  bool read = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) &&
              gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* picture = read ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (picture) {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_set_image(clipboard, picture);  // the clipboard keeps its own reference
    gtk_clipboard_set_can_store(clipboard, nullptr, 0);
  } else if (!read) {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return picture != nullptr;
}

}  // namespace

bool copy_png_to_clipboard(MainQueue& queue, const std::string& png) {
  return queue.call<bool>([png] { return set_picture(png); }).value_or(false);
}

}  // namespace oz::platform
