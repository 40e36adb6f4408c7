/*
 * Puts an identity text matrix after each BT the scanner finds, first in the page's contents, then
 * in the forms reachable from its resources. The scanner knows just enough PDF syntax to pass over
 * strings, comments, names and inline picture data, and copies the original bytes unchanged around
 * its insertions. Page contents go into a new stream, while forms are updated in place, so other
 * users of a form see the change too.
 */
#include "document/text/text_anchor.h"

#include <set>

#include "document/mupdf/mu_context.h"
#include "document/mupdf/mu_pdf.h"

namespace oz {

namespace {

// The newlines keep the matrix apart from its neighbours: "BT/F1" becomes BT, the matrix line,
// then "/F1".
constexpr std::string_view ANCHOR = "\n1 0 0 1 0 0 Tm\n";

bool is_white(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0'; }
bool is_delimiter(char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' ||
         c == '%';
}

// The end of a literal string starting at `at` (its "("), nested brackets and escapes included.
size_t string_end(std::string_view s, size_t at) {
  // Counts open brackets: in "(a(b)c)" the depth goes 1, 2, 1, 0 and the answer is 7, one past the
  // last bracket. An unclosed string runs to the end of the content.
  int depth = 0;
  for (size_t i = at; i < s.size(); ++i) {
    if (s[i] == '\\') {
      // Skips the escaped character, so "\)" does not close the string.
      ++i;
    } else if (s[i] == '(') {
      ++depth;
    } else if (s[i] == ')' && --depth == 0) {
      return i + 1;
    }
  }
  return s.size();
}

// The end of an inline picture's data after ID: the first EI standing between white space.
size_t inline_data_end(std::string_view s, size_t at) {
  // Starting one past `at` keeps s[i - 1] in range and lets the white space right after ID also
  // stand before EI.
  for (size_t i = at + 1; i + 1 < s.size(); ++i)
    if (s[i] == 'E' && s[i + 1] == 'I' && is_white(s[i - 1]) && (i + 2 == s.size() || is_white(s[i + 2])))
      return i + 2;
  return s.size();
}

size_t skip_to_line_end(std::string_view s, size_t i) {
  while (i < s.size() && s[i] != '\n' && s[i] != '\r') ++i;
  return i;
}

}  // namespace

std::optional<std::string> anchored_content(std::string_view s) {
  std::string out;
  // Everything before `copied` is already in `out`; `i` is the scan position and runs ahead of it.
  size_t copied = 0, i = 0;
  bool any = false;
  while (i < s.size()) {
    char c = s[i];
    if (is_white(c)) {
      ++i;
    } else if (c == '%') {
      i = skip_to_line_end(s, i);
    } else if (c == '(') {
      i = string_end(s, i);
    } else if (c == '<' && i + 1 < s.size() && s[i + 1] != '<') {
      size_t close = s.find('>', i);
      i = close == std::string_view::npos ? s.size() : close + 1;
    } else if (is_delimiter(c)) {
      ++i;
      // The name is consumed with its slash, so "/BT" is not taken for the operator.
      if (c == '/')
        while (i < s.size() && !is_white(s[i]) && !is_delimiter(s[i])) ++i;
    } else {
      size_t start = i;
      while (i < s.size() && !is_white(s[i]) && !is_delimiter(s[i])) ++i;
      std::string_view word = s.substr(start, i - start);
      if (word == "ID") {
        // Picture bytes can look like brackets or operators, so they are skipped, not scanned.
        i = inline_data_end(s, i);
      } else if (word == "BT") {
        // Copies up to and including BT, then the matrix; the rest waits for the next BT or the
        // final append.
        out.append(s.substr(copied, i - copied)).append(ANCHOR);
        copied = i;
        any = true;
      }
    }
  }
  if (!any) return std::nullopt;
  out.append(s.substr(copied));
  return out;
}

namespace {

std::string stream_text(pdf_obj* stream) {
  BufferPtr buffer(mu_call([&](fz_context* ctx) noexcept { return pdf_load_stream(ctx, stream); }));
  unsigned char* data = nullptr;
  size_t size = fz_buffer_storage(mu_ctx(), buffer.get(), &data);
  return std::string(reinterpret_cast<const char*>(data), size);
}

BufferPtr buffer_of(const std::string& text) {
  return BufferPtr(mu_call([&](fz_context* ctx) noexcept {
    return fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  }));
}

// The page's contents, one stream or several read as one, into a new stream; the old ones
// stay as they were for whatever else draws them. Answers the new stream's number, or 0.
int anchor_page_contents(pdf_page* page) {
  pdf_obj* contents = mu_call([&](fz_context* ctx) noexcept { return pdf_dict_get(ctx, page->obj, PDF_NAME(Contents)); });
  std::string whole;
  // Missing contents count as one part, which then fails the stream test, leaving `whole` empty
  // and the answer 0.
  int parts = mu_call([&](fz_context* ctx) noexcept { return pdf_is_array(ctx, contents) ? pdf_array_len(ctx, contents) : 1; });
  for (int k = 0; k < parts; ++k) {
    pdf_obj* part = mu_call([&](fz_context* ctx) noexcept {
      return pdf_is_array(ctx, contents) ? pdf_array_get(ctx, contents, k) : contents;
    });
    if (!mu_call([&](fz_context* ctx) noexcept { return pdf_is_stream(ctx, part); })) continue;
    whole += stream_text(part);
    // Keeps tokens of adjoining streams apart: "q" followed by "BT" would otherwise read "qBT".
    whole += '\n';
  }
  std::optional<std::string> anchored = anchored_content(whole);
  if (!anchored) return 0;
  BufferPtr buffer = buffer_of(*anchored);
  return mu_call([&](fz_context* ctx) noexcept {
    pdf_obj* stream = pdf_add_stream(ctx, page->doc, buffer.get(), nullptr, 0);
    // The number is taken first because pdf_dict_put_drop gives up this reference to the stream.
    int num = pdf_to_num(ctx, stream);
    pdf_dict_put_drop(ctx, page->obj, PDF_NAME(Contents), stream);
    return num;
  });
}

void anchor_forms(pdf_document* doc, pdf_obj* resources, std::set<int>& seen, int depth) {
  if (depth > 16) return;
  pdf_obj* xobjects = mu_call([&](fz_context* ctx) noexcept { return pdf_dict_get(ctx, resources, PDF_NAME(XObject)); });
  int count = mu_call([&](fz_context* ctx) noexcept { return pdf_dict_len(ctx, xobjects); });
  for (int k = 0; k < count; ++k) {
    pdf_obj* form = mu_call([&](fz_context* ctx) noexcept { return pdf_dict_get_val(ctx, xobjects, k); });
    bool is_form = mu_call([&](fz_context* ctx) noexcept {
      return pdf_is_stream(ctx, form) && pdf_name_eq(ctx, pdf_dict_get(ctx, form, PDF_NAME(Subtype)), PDF_NAME(Form));
    });
    int num = mu_call([&](fz_context* ctx) noexcept { return pdf_to_num(ctx, form); });
    // A form listed twice, or one that reaches itself through its resources, is handled once; a
    // second visit would insert the matrices again.
    if (!is_form || !seen.insert(num).second) continue;
    if (std::optional<std::string> anchored = anchored_content(stream_text(form))) {
      BufferPtr buffer = buffer_of(*anchored);
      // The 0 says the buffer is uncompressed, matching the decoded bytes stream_text loaded.
      mu_try([&](fz_context* ctx) noexcept { pdf_update_stream(ctx, doc, form, buffer.get(), 0); });
    }
    pdf_obj* inner = mu_call([&](fz_context* ctx) noexcept { return pdf_dict_get(ctx, form, PDF_NAME(Resources)); });
    if (inner) anchor_forms(doc, inner, seen, depth + 1);
  }
}

}  // namespace

int anchor_text_objects(pdf_page* page) {
  int contents = anchor_page_contents(page);
  // Resources may come from a parent node of the page tree, and their forms may then serve other
  // pages as well.
  pdf_obj* resources = mu_call([&](fz_context* ctx) noexcept {
    return pdf_dict_get_inheritable(ctx, page->obj, PDF_NAME(Resources));
  });
  std::set<int> seen;
  if (resources) anchor_forms(page->doc, resources, seen, 0);
  // Tells of the page's contents only: it is 0 even when forms were anchored.
  return contents;
}

}  // namespace oz
