// Form boxes filled in many scripts, by the fill and by hand, on forms pdfTeX and LibreOffice
// made: each value reads back letter for letter from the saved and the final copy, in Poppler
// and in MuPDF's own tool, and no face is left out of the file but the standard ones.
#include <sstream>

#include "forms/details.h"
#include "tests/document/tables/producer_pdfs.h"
#include "tests/editing/edit_fixture.h"
#include "tests/forms/forms_fixture.h"

namespace oz::test {
namespace {

namespace fs = std::filesystem;

struct ScriptValue {
  const char* script;
  const char* value;
};

const std::vector<ScriptValue> VALUES = {
    {"Polish", "Łucja Żółkiewska"},   {"Czech", "Antonín Dvořák"},     {"Vietnamese", "Nguyễn Thị Hương"},
    {"Turkish", "Şükrü Iğdır Öztürk"}, {"Romanian", "Ștefan Țărănescu"}, {"Greek", "Νίκος Παπαδόπουλος"},
    {"Ukrainian", "Олена Ковальчук"}, {"Russian", "Иванов Пётр"},       {"Chinese", "张伟东华"},
    {"Japanese", "山田太郎"},          {"Korean", "김민준"},              {"Hebrew", "דוד כהן"},
    {"Arabic", "محمد أحمد"},           {"Hindi", "राहुल शर्मा"},          {"Latin", "Ann Lee"},
    {"Pointed Hebrew", "שָׁלוֹם לֵוִי"},  {"Arabic ligatures", "عَبْدُ الله"},
};

fs::path hyperref_form() {
  std::string body = "\\begin{Form}\n";
  for (size_t k = 0; k < VALUES.size(); ++k)
    body += "\\noindent\\TextField[name=s" + std::to_string(k) + ",width=8cm]{Box " + std::to_string(k) + ":}\\\\[3pt]\n";
  return pdflatex_pdf({body + "\\end{Form}"}, "\\usepackage{hyperref}\n");
}

fs::path writer_form() {
  std::string html = "<html><body><form>";
  for (size_t k = 0; k < VALUES.size(); ++k)
    html += "<p>Box " + std::to_string(k) + ": <input type=\"text\" name=\"s" + std::to_string(k) + "\" size=\"40\"></p>";
  return writer_pdf(html + "</form></body></html>");
}

// The text with bidi marks and line breaks made spaces, runs of spaces as one.
std::string plain(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 3, "\u202B") == 0 || text.compare(i, 3, "\u202C") == 0 || text.compare(i, 3, "\u202A") == 0 ||
        text.compare(i, 3, "\u200F") == 0 || text.compare(i, 3, "\u200E") == 0) {
      i += 2;
      continue;
    }
    char c = text[i] == '\n' || text[i] == '\f' || text[i] == '\t' ? ' ' : text[i];
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out += c;
  }
  return out;
}

// Fonts pdffonts finds that are not in the file, standard ones left out.
std::vector<std::string> unembedded_fonts(const fs::path& pdf) {
  std::istringstream rows(checker_output({"pdffonts", pdf.string()}));
  std::string header, dashes, row;
  std::getline(rows, header);
  std::getline(rows, dashes);
  size_t emb = 0;  // the fourth column, where the dashes say
  for (int column = 0; column < 3; ++column) emb = dashes.find(' ', emb) + 1;
  std::vector<std::string> out;
  while (std::getline(rows, row)) {
    std::string name = row.substr(0, row.find(' '));
    bool standard = name == "Helvetica" || name == "ZapfDingbats" || name == "Times-Roman" || name == "Courier";
    if (!standard && row.compare(emb, 3, "yes") != 0) out.push_back(row);
  }
  return out;
}

struct Case {
  const char* producer;
  bool by_hand;
};

class BoxScripts : public EditCalls, public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    fresh_forms_store();
    fs::path form = std::string(GetParam().producer) == "pdfTeX" ? hyperref_form() : writer_form();
    Record opened = open(bytes_of(form), "form.pdf");  // copies go beside it, not into the fixtures' folder
    ASSERT_FALSE(opened.contains("error")) << opened.dump();
  }

  void fill_every_box() {
    if (GetParam().by_hand) {
      Record fields = call("page_layout", Record::array({0}))["fields"];
      for (const Record& f : fields) {
        size_t k = std::stoul(f["name"].get<std::string>().substr(1));
        Record done = call("set_field", Record::array({0, f["xref"], VALUES.at(k).value}));
        ASSERT_FALSE(done.contains("error")) << done.dump();
      }
      return;
    }
    Record items = call("fill_plan", Record::array({false}))["items"];
    ASSERT_EQ(items.size(), VALUES.size()) << items.dump();
    for (Record& item : items) item["value"] = VALUES.at(std::stoul(item["name"].get<std::string>().substr(1))).value;
    Record done = call("fill_apply", Record::array({items}));
    ASSERT_FALSE(done.contains("error")) << done.dump();
  }

  void expect_every_value_in(const fs::path& pdf, const char* copy) {
    std::string poppler = plain(checker_output({"pdftotext", "-enc", "UTF-8", pdf.string(), "-"}));
    std::string mupdf = plain(checker_output({"mutool", "draw", "-q", "-F", "txt", "-o", "-", pdf.string()}));
    for (const ScriptValue& v : VALUES) {
      EXPECT_NE(poppler.find(v.value), std::string::npos) << copy << ", pdftotext, " << v.script << ": " << poppler;
      EXPECT_NE(mupdf.find(v.value), std::string::npos) << copy << ", mutool, " << v.script << ": " << mupdf;
    }
    EXPECT_EQ(unembedded_fonts(pdf), std::vector<std::string>{}) << copy;
    EXPECT_EQ(readers_complaints(pdf), "") << copy;
  }
};

TEST_P(BoxScripts, EveryValueReadsBackFromTheSavedAndTheFinalCopy) {
  fill_every_box();
  expect_every_value_in(save_copy("filled.pdf"), "saved");
  Record made = call("final_copy");
  ASSERT_TRUE(made.contains("saved")) << made.dump();
  expect_every_value_in(made["saved"].get<std::string>(), "final");
}

INSTANTIATE_TEST_SUITE_P(Producers, BoxScripts,
                         ::testing::Values(Case{"pdfTeX", false}, Case{"pdfTeX", true}, Case{"LibreOffice", false},
                                           Case{"LibreOffice", true}),
                         [](const auto& info) {
                           return std::string(info.param.producer == std::string("pdfTeX") ? "Hyperref" : "Writer") +
                                  (info.param.by_hand ? "ByHand" : "ByFill");
                         });

// How far right Poppler's words of a line at `top` (points from the page's top) reach, by the
// widths the file gives its glyphs.
double words_reach(const fs::path& pdf, double top) {
  std::istringstream words(checker_output({"pdftotext", "-bbox", pdf.string(), "-"}));
  double reach = 0;
  for (std::string line; std::getline(words, line);) {
    double x0, y0, x1, y1;
    if (std::sscanf(line.c_str(), "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"", &x0, &y0, &x1, &y1) == 4 &&
        y0 < top + 20 && y1 > top - 5)
      reach = std::max(reach, x1);
  }
  return reach;
}

// The right edge of the page's text box, as the file stores it.
double text_box_right(const fs::path& pdf) {
  std::string qdf = checker_output({"qpdf", "--qdf", "--object-streams=disable", pdf.string(), "-"});
  size_t at = qdf.rfind("\nendobj", qdf.find("/Subtype /FreeText"));
  size_t rect = qdf.find("/Rect [", at);
  std::istringstream numbers(qdf.substr(rect + 7, 200));
  double x0 = 0, y0 = 0, x1 = 0;
  numbers >> x0 >> y0 >> x1;
  return x1;
}

// Vowel signs after the last letter and marks above the first: every letter drawn,
// in form boxes and in text boxes.
class ShapedBoxes : public EditCalls {};

TEST_F(ShapedBoxes, LettersWithMarksAreDrawnWhole) {
  const std::vector<const char*> values = {"दुनिया", "शर्मा", "हिन्दी भाषा", "गांधी", "বাংলা ভাষা", "ਪੰਜਾਬੀ ਭਾਸ਼ਾ", "தமிழ் மொழி"};
  std::string html = "<html><body><form>";
  for (size_t k = 0; k < values.size(); ++k)
    html += "<p>Box " + std::to_string(k) + ": <input type=\"text\" name=\"m" + std::to_string(k) + "\" size=\"40\"></p>";
  fresh_forms_store();
  ASSERT_FALSE(open(bytes_of(writer_pdf(html + "</form></body></html>")), "marks.pdf").contains("error"));
  Record fields = call("page_layout", Record::array({0}))["fields"];
  ASSERT_EQ(fields.size(), values.size()) << fields.dump();
  for (const Record& f : fields) {
    const char* value = values.at(std::stoul(f["name"].get<std::string>().substr(1)));
    ASSERT_FALSE(call("set_field", Record::array({0, f["xref"], value})).contains("error")) << value;
  }
  Record geom = {{"pt", {100, 700}}, {"text", "प्रिया शर्मा हिन्दी दुनिया"}};
  Record style = {{"font", "Helvetica"}, {"size", 14}};
  Record box = call("annotate", Record::array({0, "textbox", geom, style}));
  ASSERT_EQ(box.value("status", ""), "Text added.") << box.dump();
  fs::path saved = save_copy("marks-saved.pdf");
  EXPECT_GE(text_box_right(saved), words_reach(saved, 700)) << "the text box holds its last vowel sign";
  std::string poppler = plain(checker_output({"pdftotext", "-enc", "UTF-8", saved.string(), "-"}));
  for (const char* value : values) EXPECT_NE(poppler.find(value), std::string::npos) << value << ": " << poppler;
}

}  // namespace
}  // namespace oz::test
