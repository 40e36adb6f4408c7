// The PDF the program was started with, read while the window comes up: the page asks for
// it only once it has loaded, and by then the file is open and its key worked out.
#pragma once

#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace oz {

class PdfModel;

class PreparedOpening {
 public:
  explicit PreparedOpening(const std::filesystem::path& file);  // starts reading at once
  ~PreparedOpening();                                            // waits for the reading
  PreparedOpening(const PreparedOpening&) = delete;
  PreparedOpening& operator=(const PreparedOpening&) = delete;

  // What was read of `file`, once each, when it is the prepared file and unchanged since it
  // was read; none otherwise (and when reading it failed), so the caller reads it itself.
  std::shared_ptr<PdfModel> take_model(const std::filesystem::path& file);
  std::optional<std::string> take_key(const std::filesystem::path& file);

  // The file's identity on disk: any write, move or replacement changes it.
  struct Stamp {
    std::string path;  // canonical
    unsigned long long device = 0, inode = 0, size = 0;
    long long changed_s = 0, changed_ns = 0, modified_s = 0, modified_ns = 0;
    bool operator==(const Stamp&) const = default;
  };

 private:
  struct Read {
    std::optional<Stamp> stamp;  // none: the file changed while it was read
    std::shared_ptr<PdfModel> model;
    std::optional<std::string> key;
  };
  bool same_file(const std::filesystem::path& file);

  std::mutex mu_;
  std::future<Read> reading_;
  std::optional<Read> read_;
};

// The file's stamp; none when it can't be looked at.
std::optional<PreparedOpening::Stamp> file_stamp(const std::filesystem::path& file);

}  // namespace oz
