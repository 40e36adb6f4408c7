/*
 * Holds the table of optional helper programs and answers the page's two calls from it. Both calls
 * go through the same status check, which runs the row's finder each time; no result is stored
 * here. An install request never installs anything on this system: it reports a program that is
 * already found, or returns a text telling the person how to get it.
 */
#include "tools/addons.h"

#include "tools/finders.h"

namespace oz {

// Rows are filled by position in the order of Addon's fields. Seven of these are plain texts, so
// two swapped ones would still compile.
const std::array<Addon, 3> ADDONS = {{
    {"libreoffice", "LibreOffice", "TheDocumentFoundation.LibreOffice",
     "https://www.libreoffice.org/download/download-libreoffice/", "libreoffice-nogui", "about 350 MB",
     "It turns Word, Excel and PowerPoint files into PDFs and back.", find_soffice},
    {"tesseract", "Tesseract", "UB-Mannheim.TesseractOCR", "https://tesseract-ocr.github.io/tessdoc/Installation.html",
     "tesseract-ocr", "about 50 MB", "It reads the words in photos and scanned pages.", find_tesseract},
    {"ffmpeg", "FFmpeg", "Gyan.FFmpeg", "https://ffmpeg.org/download.html#build-linux", "ffmpeg", "about 100 MB",
     "It converts and cuts video and audio files.", find_ffmpeg},
}};

// The pointer leads into the static table, so it stays valid and must not be freed; an unknown key
// gives null.
const Addon* find_addon(const std::string& key) {
  for (const auto& addon : ADDONS)
    if (key == addon.key) return &addon;
  return nullptr;
}

// winget exists on Windows only; this system installs programs through its package manager.
bool can_install_addons() { return false; }

Record addon_status(const Addon& addon) {
  bool installed = false;
  try {
    // A finder that throws counts as not installed, so one failure can't spoil the whole list.
    installed = addon.find().has_value();
  } catch (...) {
  }
  return Record{{"key", addon.key},   {"name", addon.name}, {"installed", installed},
                {"why", addon.why},   {"size", addon.size}, {"url", addon.url},
                {"can_install", can_install_addons()}};
}

Record addons_call() {
  Record list = Record::array();
  for (const auto& addon : ADDONS) list.push_back(addon_status(addon));
  return Record{{"addons", list}};
}

std::string install_it_yourself(const Addon& addon) {
  return std::string("Install ") + addon.name + " with this computer's package manager (for example: sudo apt install " +
         addon.package + ") or from " + addon.url + ", then press Check again.";
}

Record addon_install_call(const std::string& key) {
  const Addon* addon = find_addon(key);
  if (!addon) return Record{{"error", "Unknown add-on."}};
  if (addon_status(*addon)["installed"].get<bool>()) return Record{{"installed", true}};
  return Record{{"error", install_it_yourself(*addon)}};
}

}  // namespace oz
