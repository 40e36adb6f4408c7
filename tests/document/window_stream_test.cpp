#include "document/mupdf/window_stream.h"

#include <gtest/gtest.h>

#include <random>
#include <system_error>

#include "document/mupdf/mu_context.h"
#include "tests/support/temp_dir.h"

namespace oz {
namespace {

// What the stream reads after a seek, as plain bytes.
std::string read_at(fz_stream* stm, int64_t offset, int whence, size_t length) {
  std::string got(length, '\0');
  size_t n = 0;
  mu_try([&](fz_context* ctx) noexcept {
    fz_seek(ctx, stm, offset, whence);
    n = fz_read(ctx, stm, reinterpret_cast<unsigned char*>(got.data()), length);
  });
  got.resize(n);
  return got;
}

// Seeks inside the window, just past it, back before it and from the end, over a file of a
// few windows, each read compared with the file's own bytes.
TEST(WindowStream, EverySeekReadsTheFilesOwnBytes) {
  test::TempDir dir("window-stream");
  std::mt19937 random(7);
  std::string bytes(700 * 1024 + 13, '\0');
  for (char& c : bytes) c = char(random());
  test::write_bytes(dir / "data.bin", bytes);
  StreamPtr stm = open_window_stream(dir / "data.bin");

  const int64_t size = int64_t(bytes.size());
  std::uniform_int_distribution<int64_t> offsets(0, size), lengths(0, 300 * 1024);
  int64_t at = 0;
  for (int i = 0; i < 400; ++i) {
    int whence = i % 3;  // SEEK_SET, SEEK_CUR, SEEK_END
    int64_t target = offsets(random);
    int64_t offset = whence == SEEK_SET ? target : whence == SEEK_CUR ? target - at : target - size;
    size_t length = size_t(lengths(random));
    std::string got = read_at(stm.get(), offset, whence, length);
    ASSERT_EQ(got, bytes.substr(size_t(target), length)) << "read " << i << " at " << target;
    at = target + int64_t(got.size());
  }
}

TEST(WindowStream, AMissingFileOrAFolderSaysWhy) {
  test::TempDir dir("window-stream");
  std::filesystem::create_directory(dir / "folder.pdf");
  for (auto [name, why] : {std::pair{"none.pdf", std::errc::no_such_file_or_directory},
                           std::pair{"folder.pdf", std::errc::is_a_directory}}) {
    try {
      open_window_stream(dir / name);
      ADD_FAILURE() << "opened " << name;
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code(), why) << name;
    }
  }
}

}  // namespace
}  // namespace oz
