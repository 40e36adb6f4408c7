/*
 * Streams a download into a part file, counting and hashing the bytes as they arrive, and moves it
 * to its final name once status, size and digest have all been accepted. PartFile owns the open
 * file, the write buffer and the running hash, while download_checked turns failures into
 * sentences for the user. sha256_of_file runs the same hash over a file already on disk.
 */
#include "update/download.h"

#include <openssl/evp.h>

#include <cstdio>
#include <memory>
#include <system_error>

#include "base/errors.h"
#include "shell/bridge/http_client.h"
#include "update/update_platform.h"

namespace oz::update {

namespace fs = std::filesystem;

namespace {

class Sha256 {
 public:
  Sha256() : ctx_(EVP_MD_CTX_new()) {
    if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) != 1) throw std::runtime_error("no SHA-256");
  }
  void add(const void* data, size_t n) { EVP_DigestUpdate(ctx_.get(), data, n); }
  // Ends the hash, so call it once and add nothing afterwards. Each byte gives two digits, high
  // half first: 175 is 10 and 15, hence "af", and the 32 bytes of a SHA-256 become 64 characters.
  std::string hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx_.get(), digest, &n);
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < n; ++i) {
      out += digits[digest[i] >> 4];
      out += digits[digest[i] & 15];
    }
    return out;
  }

 private:
  struct Free {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
  };
  std::unique_ptr<EVP_MD_CTX, Free> ctx_;
};

struct FileClose {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileClose>;

// The bytes of the download as they arrive: counted, hashed, written a chunk at a time.
class PartFile {
 public:
  PartFile(const fs::path& path, uint64_t size) : path_(path), size_(size), file_(std::fopen(path.c_str(), "wb")) {
    if (!file_) throw BuildRefused("couldn't write the download: " + std::error_code(errno, std::generic_category()).message());
    buffer_.reserve(CHUNK);
  }
  void add(std::string_view piece) {
    // The count is checked before the piece is buffered, so bytes beyond the announced size don't
    // reach the disk.
    got_ += piece.size();
    if (got_ > size_) throw BuildRefused("the download is bigger than the relay said");
    hash_.add(piece.data(), piece.size());
    buffer_.append(piece);
    if (buffer_.size() >= CHUNK) flush();
  }
  void finish() {
    flush();
    // Buffered data can still fail to reach the disk here, so both results count. release() hands
    // the file to fclose so the destructor won't close it a second time; if fflush fails, the
    // destructor still closes it.
    if (std::fflush(file_.get()) != 0 || std::fclose(file_.release()) != 0)
      throw BuildRefused("couldn't write the download");
  }
  uint64_t got() const { return got_; }
  std::string digest() { return hash_.hex(); }
  void remove() {
    // Closed before deletion, since some systems refuse to delete an open file.
    file_.reset();
    std::error_code ec;
    fs::remove(path_, ec);
  }

 private:
  void flush() {
    if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), file_.get()) != buffer_.size())
      throw BuildRefused("couldn't write the download: the disk may be full");
    // clear() keeps the reserved capacity in practice, so the buffer is reused from chunk to
    // chunk.
    buffer_.clear();
  }

  fs::path path_;
  uint64_t size_;
  File file_;
  std::string buffer_;
  uint64_t got_ = 0;
  Sha256 hash_;
};

std::string stopped_early(uint64_t got, uint64_t size) {
  return "the download stopped early (" + std::to_string(got) + " of " + std::to_string(size) + " bytes)";
}

}  // namespace

// The part file is opened with "wb", so leftovers of an earlier attempt are overwritten and a
// download starts from byte 0.
void download_checked(const DownloadJob& job) {
  fs::path part = job.target.string() + ".part";
  PartFile file(part, job.size);
  HttpRequest request;
  request.url = job.url;
  request.headers = {{"User-Agent", job.user_agent}};
  request.timeout = job.idle_seconds;
  request.cancelled = job.cancelled;
  request.compressed = false;  // the announced size and digest are those of the bytes as sent
  request.https_redirects = 5;
  uint64_t last_told = 0;
  HttpResponse answer;
  try {
    answer = http_send(request, [&](std::string_view piece) {
      file.add(piece);
      // Told at most about once per CHUNK, however small the pieces are, plus once when the last
      // byte is in, so the display can reach the full size.
      if (job.progress && (file.got() - last_told >= CHUNK || file.got() == job.size)) {
        last_told = file.got();
        job.progress(file.got());
      }
    });
  } catch (const BuildRefused&) {
    throw;  // too many bytes: the part file stays for the next tidying
  } catch (const Unreachable& e) {
    file.remove();
    throw BuildRefused(std::string("the download failed: ") + e.what());
  } catch (const Cancelled&) {
    throw;
  } catch (const std::exception& e) {
    // With nothing received the part file is empty and is removed; otherwise the sentence tells
    // how far the download came.
    if (file.got() == 0) {
      file.remove();
      throw BuildRefused(std::string("the download failed: ") + e.what());
    }
    throw BuildRefused(stopped_early(file.got(), job.size) + ": " + e.what());
  }
  // The status is checked before the size, because the body of an error page also goes through
  // file.add and would otherwise be reported as a short download.
  if (answer.status != 200) {
    file.remove();
    throw BuildRefused("the download failed (HTTP " + std::to_string(answer.status) + ")");
  }
  // The file has to be flushed and closed before the rename, so that the target name only appears
  // on a fully written file.
  file.finish();
  if (file.got() != job.size) {
    file.remove();
    throw BuildRefused(stopped_early(file.got(), job.size));
  }
  // A plain text comparison, so job.sha256 must be lower case as hex() writes it.
  if (file.digest() != job.sha256) {
    file.remove();
    throw BuildRefused("the download doesn't match its SHA-256 - not installing it");
  }
  std::error_code ec;
  fs::rename(part, job.target, ec);
  if (ec) throw BuildRefused("couldn't put the download in place: " + ec.message());
}

std::string sha256_of_file(const fs::path& path) {
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) return "";
  Sha256 hash;
  std::string buffer(CHUNK, '\0');
  for (;;) {
    size_t n = std::fread(buffer.data(), 1, buffer.size(), file.get());
    if (n > 0) hash.add(buffer.data(), n);
    // A short read means the end or an error, and ferror below tells them apart. A file of exactly
    // one CHUNK needs a second read, which returns 0.
    if (n < buffer.size()) break;
  }
  if (std::ferror(file.get())) return "";
  return hash.hex();
}

}  // namespace oz::update
