/*
 * Checks that the GTK filter built from a FileKinds accepts names by its patterns in any letter
 * case, by asking the filter directly with a display name, so no dialog opens.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "platform/dialogs.h"

namespace oz::platform {
namespace {

bool shows(const FileKinds& kind, const char* name) {
  GtkFileFilter* filter = file_filter(kind);
  // A new filter has a floating reference; sinking it makes it ours, so the unref below frees it.
  g_object_ref_sink(filter);
  GtkFileFilterInfo info{};
  info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
  info.display_name = name;
  bool matched = gtk_file_filter_filter(filter, &info);
  g_object_unref(filter);
  return matched;
}

TEST(FileFilter, PatternsMatchNamesInAnyCase) {
  FileKinds pdf{"PDF files", {"*.pdf"}};
  FileKinds pictures{"Pictures", {"*.png", "*.jpeg"}};
  // "*.*" has to accept names without a dot too, such as README.
  FileKinds all{"All files", {"*.*"}};
  for (const char* name : {"report.pdf", "REPORT.PDF", "Report.Pdf"}) EXPECT_TRUE(shows(pdf, name)) << name;
  for (const char* name : {"report.pdfx", "report.txt", "pdf"}) EXPECT_FALSE(shows(pdf, name)) << name;
  EXPECT_TRUE(shows(pictures, "SCAN.JPEG"));
  EXPECT_FALSE(shows(pictures, "scan.jpg"));
  for (const char* name : {"README", "a.b", "Makefile"}) EXPECT_TRUE(shows(all, name)) << name;
}

}  // namespace
}  // namespace oz::platform
