/*
 * Runs GTK's file choosers and a question box and turns their answers into plain values. The
 * chooser functions follow one path: build a native chooser, add filters where kinds are given,
 * run it, and read the names only on an accept response. A cancel comes back as an empty list or
 * nullopt. A run blocks its caller while GTK's loop keeps handling events, so other handlers can
 * run before it returns.
 */
#include "platform/dialogs.h"

#include <gtk/gtk.h>

#include <memory>

namespace oz::platform {

namespace fs = std::filesystem;

namespace {

// A native chooser is an object and not a widget, so dropping the reference is what frees it, on
// early returns too.
struct ChooserDeleter {
  void operator()(GtkFileChooserNative* chooser) const { g_object_unref(chooser); }
};
using Chooser = std::unique_ptr<GtkFileChooserNative, ChooserDeleter>;

Chooser make_chooser(GtkWindow* parent, const char* title, GtkFileChooserAction action, const char* accept) {
  return Chooser(gtk_file_chooser_native_new(title, parent, action, accept, "_Cancel"));
}

// GTK's patterns match case by case; file names here come in any case ("REPORT.PDF").
std::string any_case(const std::string& pattern) {
  if (pattern == "*.*") return "*";  // all files, with or without an extension
  // "*.pdf" becomes "*.[pP][dD][fF]"; characters without case, such as the star and the dot, pass
  // through as they are.
  std::string out;
  for (char c : pattern) {
    char lower = char(g_ascii_tolower(c)), upper = char(g_ascii_toupper(c));
    if (lower == upper) {
      out += c;
    } else {
      out += '[';
      out += lower;
      out += upper;
      out += ']';
    }
  }
  return out;
}

void add_kinds(GtkFileChooserNative* chooser, const std::vector<FileKinds>& kinds) {
  for (const auto& kind : kinds)
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), file_filter(kind));  // takes the filter
}

std::optional<fs::path> chosen(GtkFileChooserNative* chooser) {
  // GTK hands over a string the caller must free; it is null when the choice has no local path.
  char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
  if (!name) return std::nullopt;
  fs::path path(name);
  g_free(name);
  return path;
}

}  // namespace

GtkFileFilter* file_filter(const FileKinds& kind) {
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, kind.label.c_str());
  for (const auto& pattern : kind.patterns) gtk_file_filter_add_pattern(filter, any_case(pattern).c_str());
  return filter;
}

std::vector<fs::path> choose_files(GtkWindow* parent, const std::vector<FileKinds>& kinds, bool many) {
  Chooser chooser = make_chooser(parent, "Open", GTK_FILE_CHOOSER_ACTION_OPEN, "_Open");
  add_kinds(chooser.get(), kinds);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser.get()), many);
  std::vector<fs::path> files;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser.get())) != GTK_RESPONSE_ACCEPT) return files;
  // Both the list and the strings in it belong to the caller, so they are copied into paths and
  // then freed together.
  GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(chooser.get()));
  for (GSList* n = names; n; n = n->next) files.emplace_back(static_cast<char*>(n->data));
  g_slist_free_full(names, g_free);
  return files;
}

std::optional<fs::path> choose_save_file(GtkWindow* parent, const fs::path& folder, const std::string& name,
                                         const std::vector<FileKinds>& kinds) {
  Chooser chooser = make_chooser(parent, "Save As", GTK_FILE_CHOOSER_ACTION_SAVE, "_Save");
  add_kinds(chooser.get(), kinds);
  GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser.get());
  gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
  // An empty folder leaves the starting place to GTK.
  if (!folder.empty()) gtk_file_chooser_set_current_folder(fc, folder.c_str());
  gtk_file_chooser_set_current_name(fc, name.c_str());
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser.get())) != GTK_RESPONSE_ACCEPT) return std::nullopt;
  return chosen(chooser.get());
}

std::optional<fs::path> choose_folder(GtkWindow* parent) {
  Chooser chooser = make_chooser(parent, "Choose a folder", GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Choose");
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser.get())) != GTK_RESPONSE_ACCEPT) return std::nullopt;
  return chosen(chooser.get());
}

bool ask_yes_no(GtkWindow* parent, const std::string& title, const std::string& text) {
  // The text goes in as an argument of "%s", so a percent sign in it isn't read as a format.
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO,
                                             "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  int answer = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  // Closing the box without an answer gives another response and so counts as no.
  return answer == GTK_RESPONSE_YES;
}

}  // namespace oz::platform
