// The GTK clipboard under a private X server, read back by another program (xclip).
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/clipboard.h"
#include "tests/support/xvfb_display.h"

namespace oz::platform {
namespace {

// A PNG of 3 x 2 pixels from GDK itself.
std::string small_png() {
  GdkPixbuf* picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 3, 2);
  // gdk_pixbuf_new leaves the pixels unset, so they are filled before saving. The colour is read
  // as red, green, blue, alpha: 0xff000000 is plain red, and its zero alpha has no effect because
  // the picture was made without an alpha channel.
  gdk_pixbuf_fill(picture, 0xff000000);
  gchar* data = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(picture, &data, &size, "png", nullptr, nullptr);
  // The size is passed because PNG data holds zero bytes, at which a plain C string would end.
  std::string png(data, size);
  g_free(data);
  g_object_unref(picture);
  return png;
}

// What xclip reads of the clipboard as this type. xclip asks this process for it, so the GTK
// loop must turn while it reads.
std::string read_with_xclip(const char* type) {
  gchar* argv[] = {const_cast<gchar*>("/usr/bin/xclip"), const_cast<gchar*>("-selection"), const_cast<gchar*>("clipboard"),
                   const_cast<gchar*>("-t"), const_cast<gchar*>(type), const_cast<gchar*>("-o"), nullptr};
  GPid reader = 0;
  gint out = -1;
  // G_SPAWN_DO_NOT_REAP_CHILD leaves the child for waitpid below. Without it GLib reaps the child
  // itself, waitpid would fail at once and the loop that serves xclip would end before it had its
  // answer.
  if (!g_spawn_async_with_pipes(nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &reader, nullptr, &out,
                                nullptr, nullptr))
    return "";
  std::string read;
  int status = 0;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // waitpid gives 0 while xclip still runs, so this goes on until it exits or ten seconds pass.
  // The pipe is emptied after the loop, so the answer has to fit in the pipe's buffer: a larger
  // one would hold xclip in its write until the deadline.
  while (waitpid(reader, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < until) {
    while (g_main_context_iteration(nullptr, FALSE)) {}
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  char buffer[4096];
  for (ssize_t n; (n = ::read(out, buffer, sizeof buffer)) > 0;) read.append(buffer, size_t(n));
  close(out);
  return read;
}

TEST(Clipboard, PngCanBeReadBackByAnotherProgram) {
  if (!std::filesystem::exists("/usr/bin/xclip") || test::private_display().empty())
    GTEST_SKIP() << "xclip or Xvfb is not installed";
  bool ready = gtk_init_check(nullptr, nullptr);
  ASSERT_TRUE(ready);
  MainQueue queue;  // this thread is the GTK thread
  std::string png = small_png();
  ASSERT_TRUE(copy_png_to_clipboard(queue, png));
  // A refused picture comes between two good copies, so the read below also shows that copying
  // still works after a refusal.
  EXPECT_FALSE(copy_png_to_clipboard(queue, "not a picture"));
  ASSERT_TRUE(copy_png_to_clipboard(queue, png));

  std::string read = read_with_xclip("image/png");
  ASSERT_EQ(read.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(read.data()), read.size(), nullptr);
  // Closing tells the loader that the data is complete. The picture it hands out stays the
  // loader's own, so the loader alone is released at the end.
  gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* back = gdk_pixbuf_loader_get_pixbuf(loader);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(back), 3);
  EXPECT_EQ(gdk_pixbuf_get_height(back), 2);
  g_object_unref(loader);
}

TEST(Clipboard, FilesArePastedAsFileManagersTakeThem) {
  if (!std::filesystem::exists("/usr/bin/xclip") || test::private_display().empty())
    GTEST_SKIP() << "xclip or Xvfb is not installed";
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  MainQueue queue;
  EXPECT_FALSE(copy_files_to_clipboard(queue, {}));
  ASSERT_TRUE(copy_files_to_clipboard(queue, {"/tmp/Tax return 2026.pdf", "/tmp/Łza.pdf"}));
  // In text/uri-list each address ends with CR LF, the last one too; a space becomes %20 and Ł its
  // two UTF-8 bytes, %C5%81.
  EXPECT_EQ(read_with_xclip("text/uri-list"), "file:///tmp/Tax%20return%202026.pdf\r\nfile:///tmp/%C5%81za.pdf\r\n");
  // The file managers' form starts with the operation, "copy", and has plain line feeds between
  // its lines with none after the last.
  EXPECT_EQ(read_with_xclip("x-special/gnome-copied-files"), "copy\nfile:///tmp/Tax%20return%202026.pdf\nfile:///tmp/%C5%81za.pdf");
}

}  // namespace
}  // namespace oz::platform
