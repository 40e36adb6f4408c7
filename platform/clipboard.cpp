/*
 * Puts a picture or a list of files on the GTK clipboard. Both public calls copy their input into
 * a task for the main queue, and a task that yields no value counts as false. A picture is decoded
 * and handed over at once, while files are kept as two ready-made texts that GTK asks for when
 * another program pastes.
 */
#include "platform/clipboard.h"

#include <gtk/gtk.h>

#include <memory>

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
  // The picture belongs to the loader, so the loader is let go only after the clipboard has been
  // set.
  g_object_unref(loader);
  return picture != nullptr;
}

// What the clipboard hands out for files, kept until another owner takes the clipboard.
struct FileOffer {
  std::string uri_list;  // "file:///a\r\n"
  std::string copied;    // "copy\nfile:///a"
};

void give_files(GtkClipboard*, GtkSelectionData* data, guint info, gpointer user) {
  auto* offer = static_cast<FileOffer*>(user);
  // The number comes from the targets table in set_files: 0 asks for the URI list, 1 for the
  // copied-files text.
  const std::string& bytes = info == 0 ? offer->uri_list : offer->copied;
  gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8, reinterpret_cast<const guchar*>(bytes.data()),
                         gint(bytes.size()));
}

void drop_files(GtkClipboard*, gpointer user) { delete static_cast<FileOffer*>(user); }

bool set_files(const std::vector<std::filesystem::path>& files) {
  auto offer = std::make_unique<FileOffer>();
  offer->copied = "copy";
  for (const auto& file : files) {
    gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
    // One path that can't be a URI, such as a relative one, refuses the whole list before the
    // clipboard is touched.
    if (!uri) return false;
    offer->uri_list += std::string(uri) + "\r\n";
    offer->copied += "\n" + std::string(uri);
    g_free(uri);
  }
  static const GtkTargetEntry targets[] = {
      {const_cast<gchar*>("text/uri-list"), 0, 0},
      {const_cast<gchar*>("x-special/gnome-copied-files"), 0, 1},
  };
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  // On success GTK owns the offer and frees it through drop_files.
  if (!gtk_clipboard_set_with_data(clipboard, targets, G_N_ELEMENTS(targets), give_files, drop_files, offer.get()))
    return false;
  offer.release();
  return true;
}

}  // namespace

bool copy_files_to_clipboard(MainQueue& queue, const std::vector<std::filesystem::path>& files) {
  if (files.empty()) return false;
  return queue.call<bool>([files] { return set_files(files); }).value_or(false);
}

bool copy_png_to_clipboard(MainQueue& queue, const std::string& png) {
  return queue.call<bool>([png] { return set_picture(png); }).value_or(false);
}

}  // namespace oz::platform
