/*
 * Builds PDF texts by filling a vector of object bodies and passing it to raw_pdf. Object numbers
 * follow the position in that vector: the body at index n - 1 is object n, so each function fixes
 * its numbering first and computes references from it, often to objects that are appended later.
 * Inserting a body anywhere but at the end shifts every later number and breaks those references.
 */
#include "tests/shell/hostile_pdfs.h"

#include <vector>

#include "tests/document/raw_pdf.h"

namespace oz::test {

namespace {

std::string ref(size_t n) { return std::to_string(n) + " 0 R"; }

}  // namespace

std::string flat_kids_pdf(int pages) {
  // 1 catalog, 2 pages, 3 font, then a page and its content per page.
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::string kids;
  for (int i = 0; i < pages; ++i) {
    // The size before the push gives the number: with three objects in place the first page is
    // object 4 and its content object 5, the next pair 6 and 7.
    size_t page = objects.size() + 1;
    kids += ref(page) + " ";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /Font << /F1 3 0 R >> >>"
                      " /Contents " + ref(page + 1) + " >>");
    objects.push_back(stream("", "BT /F1 18 Tf 40 100 Td (Page " + std::to_string(i + 1) + ") Tj ET"));
  }
  // Object 2 was left empty above because its /Kids list is known only after the loop.
  objects[1] = "<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [" + kids + "] >>";
  return raw_pdf(objects);
}

std::string drawing_bomb_pdf(int levels) {
  // 1 catalog, 2 pages, 3 page, 4 page content, then form k (k = 0 .. levels-1) at 5 + k.
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /XObject << /X 5 0 R >> >>"
      " /Contents 4 0 R >>",
      stream("", "/X Do")};
  for (int k = 0; k < levels; ++k) {
    bool last = k + 1 == levels;
    // Form k is object 5 + k, so the form it draws is 6 + k. The last form names no further one,
    // which ends the chain.
    std::string resources = last ? "" : " /Resources << /XObject << /X " + ref(size_t(6 + k)) + " >> >>";
    // Each form draws the next one twice, the second time shifted by 0.1. With 3 levels form 0 is
    // drawn once, form 1 twice and form 2 four times, though the file holds only three forms.
    std::string body = last ? "0 0 m 200 200 l S" : "/X Do 1 0 0 1 0.1 0 cm /X Do";
    objects.push_back(stream("/Type /XObject /Subtype /Form /BBox [0 0 200 200]" + resources, body));
  }
  return raw_pdf(objects);
}

std::string deep_tree_pdf(DeepTree tree, int depth) {
  // 1 catalog, 2 pages, 3 page, then node k (k = 0 .. depth-1) at 4 + k.
  const char* root_entry = tree == DeepTree::outline  ? "/Outlines 4 0 R"
                           : tree == DeepTree::fields ? "/AcroForm << /Fields [4 0 R] >>"
                                                      : "/Names << /Dests 4 0 R >>";
  std::vector<std::string> objects = {std::string("<< /Type /Catalog /Pages 2 0 R ") + root_entry + " >>",
                                      "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
                                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"};
  // Appended in place: a hundred thousand objects built from temporaries take the sanitizer
  // build most of the test's time.
  objects.reserve(objects.size() + size_t(depth));
  for (int k = 0; k < depth; ++k) {
    bool leaf = k + 1 == depth;
    // Node k is object 4 + k, its child 5 + k and its parent 3 + k. For k = 0 the parent number
    // would be the page, object 3, so the cases below write /Parent only when k > 0.
    std::string next = std::to_string(5 + k) + " 0 R", up = std::to_string(3 + k) + " 0 R";
    std::string& o = objects.emplace_back();
    o.reserve(96);
    switch (tree) {
      case DeepTree::outline:
        o.append("<< /Title (x)");
        if (k > 0) o.append(" /Parent ").append(up);
        if (!leaf) o.append(" /First ").append(next).append(" /Last ").append(next).append(" /Count 1");
        o.append(" /Dest [3 0 R /Fit] >>");
        break;
      case DeepTree::fields:
        o.append("<< /T (f)");
        if (k > 0) o.append(" /Parent ").append(up);
        if (leaf) o.append(" /FT /Tx /V (v)");
        else o.append(" /Kids [").append(next).append("]");
        o.append(" >>");
        break;
      case DeepTree::dests:
        // The only name in the tree is (a), so the limits are the same at every level.
        if (leaf) o.append("<< /Names [(a) [3 0 R /Fit]] /Limits [(a) (a)] >>");
        else o.append("<< /Kids [").append(next).append("] /Limits [(a) (a)] >>");
        break;
    }
  }
  return raw_pdf(objects);
}

}  // namespace oz::test
