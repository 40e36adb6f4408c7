/*
 * Puts test files on disk, reads facts out of an open model through MuPDF, runs outside programs
 * and brings text to a comparable form. checked_tool adds a non-fatal expectation to run_tool, so
 * the output still comes back after a failure.
 */
#include "tests/document/model_test_util.h"

#include <gtest/gtest.h>
#include <hb.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "document/text/unicode_text.h"
#include "tests/support/temp_dir.h"

namespace oz::test {

std::filesystem::path put_file(const std::filesystem::path& folder, const std::string& name, const std::string& bytes) {
  auto file = folder / name;
  write_bytes(file, bytes);
  return file;
}

std::vector<int> page_numbers(const PdfModel& model) {
  std::vector<int> numbers;
  for (int i = 0; i < model.page_count(); ++i)
    numbers.push_back(mu_call([&](fz_context* ctx) noexcept { return pdf_to_num(ctx, pdf_lookup_page_obj(ctx, model.doc(), i)); }));
  return numbers;
}

// MuPDF keeps links and form widgets in lists of their own, so neither is counted here.
int annot_count(const PdfModel& model, int page) {
  PagePtr p = model.page(page);
  return mu_call([&](fz_context* ctx) noexcept {
    int n = 0;
    for (pdf_annot* a = pdf_first_annot(ctx, p.get()); a; a = pdf_next_annot(ctx, a)) ++n;
    return n;
  });
}

ToolRun run_tool(const std::vector<std::string>& argv) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_fds[1], 1);
    dup2(pipe_fds[1], 2);
    close(pipe_fds[0]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  // While this copy of the write end stays open, read() never sees the end of the output. Draining
  // before waitpid keeps a talkative child from blocking on a full pipe.
  close(pipe_fds[1]);
  std::string output;
  char chunk[4096];
  ssize_t n;
  while ((n = read(pipe_fds[0], chunk, sizeof chunk)) > 0) output.append(chunk, size_t(n));
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A program that can't be started gives 127, one ended by a signal gives -1.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

std::string checked_tool(const std::vector<std::string>& argv) {
  ToolRun run = run_tool(argv);
  EXPECT_EQ(run.code, 0) << argv[0] << ": " << run.output;
  return run.output;
}

std::string canonical_letters(const std::string& utf8) {
  std::string out;
  auto put = [&](auto& self, hb_codepoint_t c) -> void {
    hb_codepoint_t a = 0, b = 0;
    // Splits until nothing splits further: U+0BCA becomes U+0BC6 and U+0BBE. U+0E33 has no
    // canonical split, so it is spelled out below.
    if (c >= 0x0900 && c <= 0x0EFF && hb_unicode_decompose(hb_unicode_funcs_get_default(), c, &a, &b)) {
      self(self, a);
      if (b) self(self, b);
    } else if (c == 0x0E33) {
      self(self, 0x0E4D);
      self(self, 0x0E32);
    } else {
      append_utf8(out, char32_t(c));
    }
  };
  for (char32_t c : utf8_to_u32(utf8)) put(put, c);
  return out;
}

}  // namespace oz::test
