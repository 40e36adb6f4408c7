// The window's dialogs: GTK's native file choosers and a yes-or-no question.
// GTK thread only.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

typedef struct _GtkWindow GtkWindow;
typedef struct _GtkFileFilter GtkFileFilter;

namespace oz::platform {

struct FileKinds {
  std::string label;                  // "PDF files"
  std::vector<std::string> patterns;  // "*.pdf"
};

// The dialog's filter for one kind; its patterns match names in any case and "*.*" matches
// every file. Floating: the dialog that adds it takes it.
GtkFileFilter* file_filter(const FileKinds& kind);

std::vector<std::filesystem::path> choose_files(GtkWindow* parent, const std::vector<FileKinds>& kinds, bool many);
std::optional<std::filesystem::path> choose_save_file(GtkWindow* parent, const std::filesystem::path& folder,
                                                      const std::string& name, const std::vector<FileKinds>& kinds);
std::optional<std::filesystem::path> choose_folder(GtkWindow* parent);
bool ask_yes_no(GtkWindow* parent, const std::string& title, const std::string& text);

}  // namespace oz::platform
