/*
 * Checks what the page asked to save, settles on a target file and writes the sheets to it as a
 * workbook, CSV or JSON. The target comes from a path in the arguments or from the save dialog,
 * and both go through the same rule for folders and extensions. The document is read under the
 * bridge's lock, in separate stretches before and after the target is chosen. Write failures with
 * a known cause become messages for the user, and others pass on unchanged.
 */
#include "extract/save_call.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "ai/docprep/text_checks.h"
#include "base/errors.h"
#include "base/files.h"
#include "base/path_args.h"
#include "base/safe.h"
#include "document/model/pdf_model.h"
#include "document/text/plain_text.h"
#include "extract/save_csv.h"
#include "extract/save_json.h"
#include "extract/save_values.h"
#include "extract/save_xlsx.h"
#include "shell/bridge/bridge.h"
#include "shell/docs/document_calls.h"
#include "shell/files/save_target.h"

namespace oz::extract {
namespace {

namespace fs = std::filesystem;

// One kind of file that can be saved: the name the page sends, the extension of the file, and the
// dialog's filter text.
struct Format {
  const char* name;
  const char* extension;
  const char* filter;
};

constexpr Format kFormats[] = {{"xlsx", ".xlsx", "Excel workbooks (*.xlsx)"},
                               {"csv", ".csv", "CSV files (*.csv)"},
                               {"json", ".json", "JSON files (*.json)"}};

// Holds the lock for the whole read, since model is a reference into the tab. Pages whose tidied
// text is empty or garbled are left out, so the page numbers can have gaps: with page 2 garbled
// the result goes 1, 3.
DocumentWords document_words(Bridge& bridge) {
  DocumentWords words;
  auto lock = bridge.lock();
  const auto& model = bridge.tab().model;
  if (!model) return words;
  for (int i = 0; i < model->page_count(); ++i) {
    std::string text = tidy_page_text(page_plain_text(model->page(i).get()));
    if (!text.empty() && !ai::garbled_text(text)) words.emplace_back(i + 1, std::move(text));
  }
  return words;
}

// The folder exists by now, so a file that can't be made there means the folder can't take it
// (a /proc folder answers "no such file").
void reword_write_failure(const std::system_error& e) {
  // The errno values below are compared only within these two categories; for other errors this
  // returns and the caller rethrows.
  if (e.code().category() != std::generic_category() && e.code().category() != std::system_category()) return;
  if (e.code().value() == ENOENT) throw UserError("That folder can't be written to - choose another.");
  if (e.code().value() == ENAMETOOLONG) throw UserError(NAME_TOO_LONG);
}

}  // namespace

// An unknown format name leaves format null and gets the same message as missing or empty sheets.
// Past that check sheets[0] exists, which the CSV branch and its status line rely on.
Record extract_save(Bridge& bridge, const Args& args) {
  args.at_most(3);
  std::optional<std::string> given = optional_path_arg(args, 2);
  std::string name = args.has(0) && args.at(0).is_string() ? args.text(0) : "";
  const Format* format = nullptr;
  for (const Format& f : kFormats)
    if (name == f.name) format = &f;
  Record sheets = args.has(1) ? args.at(1) : Record();
  if (!format || !sheets.is_array() || sheets.empty()) throw UserError("Nothing to save.");

  fs::path base_file, base;
  int pages = 0;
  {
    // Copies what is needed and lets the lock go, so it isn't held while the save dialog waits for
    // the user.
    auto lock = bridge.lock();
    base_file = derived_base_file(bridge);
    base = derived_base(bridge);
    if (bridge.tab().model) pages = bridge.tab().model->page_count();
  }
  // For a base named "Report" and CSV this gives "Report - data.csv".
  std::string proposed_name = base.filename().string() + " - data" + format->extension;
  std::error_code ec;
  auto of_kind = extension_rule(format->extension);
  // a folder: the file goes inside it, by the proposed name; else the name of this kind
  auto target_of = [&](const fs::path& picked) {
    // A folder whose own name ends in the format's extension isn't entered but goes to of_kind
    // like a file name. Passing ec keeps is_directory from throwing on a path it can't look up.
    if (fs::is_directory(picked, ec) && lower_extension(picked) != format->extension)
      return unique(picked / proposed_name);
    return of_kind(picked);
  };
  fs::path target;
  if (given) {
    target = fs::path(*given);
    // a page-sent path is taken only as a full path, never relative to wherever the app runs
    if (!target.is_absolute() || !target.has_filename()) throw UserError("Choose a full path to save the data to.");
    fs::path made = target_of(target);
    // a typed path of another kind: the name made here overwrites nothing
    target = made == target ? made : unique(made);
  } else {
    PageWindow* window = bridge.window();
    if (!window) return {{"error", "Saving needs the app window."}};
    fs::path proposed = unique(base.parent_path() / proposed_name);
    auto chosen = choose_save_target(*window, proposed.parent_path(), proposed.filename().string(),
                                     {FileFilter{format->filter, {std::string("*") + format->extension}}},
                                     target_of);
    if (!chosen) return {{"cancelled", true}};
    target = *chosen;
  }

  bool all = everything(sheets);
  DocumentWords words;
  // CSV has no place for the words, so the pages aren't read for it.
  if (all && name != "csv") words = document_words(bridge);
  std::time_t now = std::time(nullptr);
  // Must come before the write: reword_write_failure takes the folder as existing when it reads
  // the error.
  need_folder_of(target);
  try {
    if (name == "csv") {
      // The byte-order mark lets Excel recognise the file as UTF-8.
      write_file_atomic(target, "\xEF\xBB\xBF" + to_csv(sheets[0]));
    } else if (name == "json") {
      JsonSource source{base_file.filename().string(), pages, now, all ? &words : nullptr};
      write_file_atomic(target, json_text(to_json(sheets, source)));
    } else {
      write_xlsx(target, sheets, all ? &words : nullptr, now);
    }
  } catch (const std::system_error& e) {
    // Throws a UserError for the causes it knows; when it returns, the original exception goes on.
    reword_write_failure(e);
    throw;
  }
  std::string status = "Saved " + target.filename().string() + ".";
  // CSV holds one sheet: with several tables, say which one went in
  size_t tables = 0;
  // The bool counts as 1 or 0, so only sheets with at least one row add to the total.
  for (const Record& sheet : sheets) tables += sheet.contains("rows") && sheet["rows"].is_array() && !sheet["rows"].empty();
  if (name == "csv" && tables > 1 && sheets[0].contains("name") && sheets[0]["name"].is_string())
    status = "Saved " + target.filename().string() + " with " + sheets[0]["name"].get<std::string>() +
             ", the table on screen - save as Excel to keep all " + std::to_string(tables) + " tables.";
  return {{"saved", target.string()}, {"status", status}};
}

}  // namespace oz::extract
