// Real documents through a whole job: a pdfTeX report, its Ghostscript scan and that scan under
// a "COPY" stamp; each part's block holds the words Poppler reads, and scans reach a text-only
// model as Tesseract's text.
#include <gtest/gtest.h>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <sstream>

#include "ai/docprep/doc_prep.h"
#include "ai/presets.h"
#include "extract/part_request.h"
#include "app/compose.h"
#include "shell/bridge/bridge.h"
#include "tests/document/tables/producer_pdfs.h"
#include "tests/support/fake_ai.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"
#include "tools/child_process.h"

namespace oz::test {
namespace {

namespace fs = std::filesystem;
using namespace extract;
using namespace fake_ai;

std::string nfkc(const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* n = icu::Normalizer2::getNFKCInstance(status);
  icu::UnicodeString out = n->normalize(icu::UnicodeString::fromUTF8(text), status);
  std::string utf8;
  out.toUTF8String(utf8);
  return utf8;
}

std::multiset<std::string> words_of(const std::string& text) {
  std::istringstream in(nfkc(text));
  std::multiset<std::string> words;
  for (std::string w; in >> w;) words.insert(w);
  return words;
}

std::string page_body(int n) {
  return "\\section*{Quarter " + std::to_string(n) + "}\nThe depot counted " + std::to_string(100 + n * 7) +
         " crates of apples and " + std::to_string(40 + n) + " barrels of cider this quarter. Staff fixed the north "
         "gate, repainted the office and trained " + std::to_string(n) + " new drivers.";
}

void run(const std::vector<std::string>& argv) {
  ProgramResult r = run_program(argv, 300);
  if (r.exit_code != 0) throw std::runtime_error(argv[0] + ": " + r.err);
}

class PartDocumentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ai::clear_prep_caches();
    fake.accept("sk-test-key-1");
    fake.respond([](Route route, const Request& r) -> std::optional<Reply> {
      Record rows = Record::array();
      for (const auto& [page, text] : block_pages(r)) rows.push_back({{"what", text.substr(0, 20)}, {"page", page}});
      return text_reply(route, Record{{"rows", rows}, {"doubts", Record::array()}}.dump());
    });
  }

  // Opens the document and runs one job of parts of two pages; answers the requests sent.
  std::vector<Request> pull_out(const fs::path& pdf) {
    Record opened = bridge->tab_call(nullptr, "open_file", Record::array({pdf.string()}));
    EXPECT_FALSE(opened.contains("error")) << opened.dump();
    fake.clear();
    ai::PageTexts read = ai::document_texts(*bridge);
    std::set<int> pictures = ai::picture_pages(*bridge, read.texts);
    Record tmpl = Record::parse(R"({"id": "own", "label": "Notes", "fields": [],
      "rows": {"label": "Notes", "one": "note", "hint": "One row for each note, in the order printed.",
               "columns": [{"key": "what", "label": "What"}]}})");
    ai::AiTarget t;
    t.provider = "custom";
    t.preset = ai::find_preset("custom");
    t.base = fake.url() + "/v1";
    t.model = "text-only";
    t.key = "sk-test-key-1";
    auto request = std::make_shared<PartRequest>(tmpl, t, "the AI", false, pictures, read.texts, read.name,
                                                 PageSource::of(*bridge));
    ExtractJobSetup s;
    s.template_ = tmpl;
    ai::JobWave wave;
    for (int p = 0; p < int(read.texts.size()); p += 2)
      wave.units.push_back(p + 1 < int(read.texts.size()) ? ai::Unit{p, p + 1} : ai::Unit{p});
    s.waves = {wave};
    s.workers = 4;
    s.provider = "custom";
    s.who = "the AI";
    s.model = t.model;
    s.resolve = [] { return std::string("text-only"); };
    s.ask = [request](const PartAsk& part) { return request->ask(part); };
    auto jobs = std::make_shared<ExtractJobs>();
    std::string id = start_extract_job(*bridge, jobs, s);
    EXPECT_TRUE(wait_until([&] { return extract_status(*jobs->find(id))["done"] == true; }));
    Record status = extract_status(*jobs->find(id));
    EXPECT_TRUE(status["problem"].is_null()) << status["problem"];
    return fake.requests(Route::chat);
  }

  TempDir dir{"extract-docs"};
  std::unique_ptr<Bridge> bridge = make_bridge();
  Server fake{"127.0.0.2"};
};

TEST_F(PartDocumentsTest, EachBlockPageHoldsTheWordsPopplerReadsAndScansGoAsTesseractsText) {
  std::vector<std::string> pages;
  for (int n = 1; n <= 10; ++n) pages.push_back(page_body(n));
  fs::path report = pdflatex_pdf(pages);
  std::vector<std::vector<PopplerWord>> poppler = poppler_words(report);
  std::map<int, std::string> sent;
  for (const Request& r : pull_out(report))
    for (const auto& [page, text] : block_pages(r)) sent[page] = text;
  ASSERT_EQ(sent.size(), 10u);
  for (int p = 1; p <= 10; ++p) {
    std::multiset<std::string> expected;
    for (const PopplerWord& w : poppler[size_t(p - 1)]) expected.insert(nfkc(w.text));
    EXPECT_EQ(words_of(sent[p]), expected) << "page " << p;
  }

  // Two pages of it scanned, then the scan under a "COPY" stamp: both read here.
  fs::path scan = dir / "scan.pdf", stamped = dir / "stamped.pdf";
  run({"/usr/bin/gs", "-q", "-dBATCH", "-dNOPAUSE", "-dSAFER", "-dFirstPage=1", "-dLastPage=2",
                       "-sDEVICE=pdfimage8", "-r150", "-sOutputFile=" + scan.string(), report.string()});
  fs::path stamp = pdflatex_pdf({"\\begin{center}\\Huge COPY\\end{center}"});
  run({"/usr/bin/qpdf", scan.string(), "--overlay", stamp.string(), "--repeat=1", "--", stamped.string()});
  for (const fs::path& pdf : {scan, stamped}) {
    long before = ai::prep_counters().ocr_runs;
    std::vector<Request> requests = pull_out(pdf);
    EXPECT_EQ(ai::prep_counters().ocr_runs - before, 2) << pdf.filename();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(pictures(requests[0]), 0);
    std::map<int, std::string> block = block_pages(requests[0]);
    EXPECT_NE(block[1].find("crates of apples"), std::string::npos) << pdf.filename() << ": " << block[1];
    EXPECT_NE(block[2].find("Quarter 2"), std::string::npos) << pdf.filename() << ": " << block[2];
  }
}

// Tables go as Markdown, so the block holds Poppler's words among its own bars and rules.
TEST_F(PartDocumentsTest, AThreePageCalcInvoiceReachesTheAiWithEveryWordOfEachPage) {
  auto cell = [](const std::string& t) { return SheetCell{t}; };
  Sheet invoice{"Invoice", {{cell("Item"), cell("Qty"), cell("Amount")}}};
  invoice.heading_rows = 1;
  for (int i = 1; i <= 150; ++i)
    invoice.rows.push_back({cell("Part " + std::to_string(i)), cell(std::to_string(i % 7 + 1)), {"", 10.0 + i, true}});
  fs::path pdf = calc_pdf(invoice);
  std::vector<std::vector<PopplerWord>> poppler = poppler_words(pdf);
  ASSERT_EQ(poppler.size(), 3u);
  std::map<int, std::string> sent;
  for (const Request& r : pull_out(pdf))
    for (const auto& [page, text] : block_pages(r)) sent[page] = text;
  ASSERT_EQ(sent.size(), 3u);
  for (int p = 1; p <= 3; ++p) {
    std::multiset<std::string> have = words_of(sent[p]);
    for (const PopplerWord& w : poppler[size_t(p - 1)]) {
      std::string word = nfkc(w.text);
      bool found = have.count(word) > 0;
      for (auto it = have.begin(); !found && it != have.end(); ++it) found = it->find(word) != std::string::npos;
      EXPECT_TRUE(found) << "page " << p << ": " << word;
    }
  }
}

}  // namespace
}  // namespace oz::test
