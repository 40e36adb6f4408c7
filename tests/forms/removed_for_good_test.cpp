// Removing a number for good reaches every place of the file it is in, and the final copy
// leaves without attachments and scripts; read back with Poppler, MuPDF's tool and qpdf.
#include "forms/details.h"
#include "tests/document/tables/producer_pdfs.h"
#include "tests/editing/edit_fixture.h"
#include "tests/forms/forms_fixture.h"

namespace oz::test {
namespace {

namespace fs = std::filesystem;

// One IBAN on the page and in the document info, the XML metadata, a bookmark, a note, a form
// box, an attachment (its name and contents) and a document script.
const char* const EVERYWHERE = R"TEX(\immediate\pdfobj stream attr {/Type /Metadata /Subtype /XML} {<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?><x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns\#"><rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:description>Pay GB82WEST12345698765432 now</dc:description></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end="w"?>}
\pdfcatalog{/Metadata \the\pdflastobj\space 0 R}
\immediate\pdfobj stream attr {/Type /EmbeddedFile} {Account GB82 WEST 1234 5698 7654 32}
\edef\payload{\the\pdflastobj}
\immediate\pdfobj {<< /Type /Filespec /F (GB82WEST12345698765432.txt) /UF (GB82WEST12345698765432.txt) /EF << /F \payload\space 0 R >> >>}
\edef\filespec{\the\pdflastobj}
\pdfnames{/EmbeddedFiles << /Names [(GB82WEST12345698765432.txt) \filespec\space 0 R] >> /JavaScript << /Names [(check) << /S /JavaScript /JS (var iban = "GB82 WEST 1234 5698 7654 32";) >>] >>}
\pdfdest name{top} fit
\pdfoutline goto name{top} {Account GB82 WEST 1234 5698 7654 32}
\noindent Pay to GB82 WEST 1234 5698 7654 32 by Friday.\\[6pt]
\pdfannot width 20pt height 20pt depth 0pt {/Subtype /Text /Contents (Check GB82 WEST 1234 5698 7654 32 first)}\\[6pt]
\begin{Form}\TextField[name=acct,width=8cm,value={GB82 WEST 1234 5698 7654 32}]{Account:}\end{Form})TEX";

// Counts hits by restarting one character after the last one, so overlapping hits count too: "aa"
// occurs twice in "aaa".
size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Opens one document holding the number in each listed place, so one test can redact it and the
// other can make a final copy from the same start.
class RemovedForGood : public EditCalls {
 protected:
  void SetUp() override {
    fresh_forms_store();
    fs::path pdf = pdflatex_pdf({EVERYWHERE}, "\\usepackage{hyperref}\n\\hypersetup{pdfsubject={Pay GB82 WEST 1234 5698 7654 32 now}}\n");
    Record opened = open(bytes_of(pdf), "form.pdf");  // its copies go beside it, not into the fixtures' folder
    ASSERT_FALSE(opened.contains("error")) << opened.dump();
  }
  // Joins the reports of several tools into one text. A place shown by two tools would count
  // twice, so a total of one is a strict claim. The qpdf run rewrites the file with streams
  // uncompressed and objects outside object streams, where a plain text search can see them.
  std::string everything_in(const fs::path& file) {
    return checker_output({"pdfinfo", file.string()}) + checker_output({"pdfinfo", "-meta", file.string()}) +
           checker_output({"mutool", "show", file.string(), "outline"}) +
           checker_output({"qpdf", "--list-attachments", file.string()}) +
           checker_output({"qpdf", "--qdf", "--object-streams=disable", file.string(), "-"});
  }
};

TEST_F(RemovedForGood, TheNumberLeavesEveryPlaceButTheAttachedFileAndTheStatusSaysSo) {
  Record found = call("pii_scan", Record::array({false}));
  ASSERT_FALSE(found.contains("error")) << found.dump();
  // Keeps just the IBANs, so whatever else the scan reports is left alone by the redaction.
  Record ibans = Record::array();
  for (const Record& item : found["items"])
    if (item["kind"] == "iban") ibans.push_back(item);
  ASSERT_FALSE(ibans.empty()) << found.dump();
  // The call takes one argument that is itself a list, hence the list inside a list.
  Record done = call("pii_redact", Record::array({ibans}));
  ASSERT_FALSE(done.contains("error")) << done.dump();
  EXPECT_NE(done["status"].get<std::string>().find(", but 1 attachment still holds it. Save to keep it."), std::string::npos)
      << done["status"];

  // Everything below is read from the saved file, not from the open document.
  fs::path saved = save_copy();
  std::string all = everything_in(saved);
  // The number was written both spaced and unspaced, and "GB82" and "5698" occur in both
  // spellings. One hit for each leaves no room for the attachment's name, the metadata or the
  // page.
  EXPECT_EQ(count_of(all, "GB82"), 1u) << "only the attached file's own contents still hold it";
  // The bookmark's title and the attachment's contents had exactly these words, so a count of one
  // means that one of the two is gone.
  EXPECT_EQ(count_of(all, "Account GB82 WEST 1234 5698 7654 32"), 1u);
  EXPECT_EQ(count_of(all, "5698"), 1u);
  EXPECT_NE(all.find("Account"), std::string::npos) << "the words around the number stay";
  EXPECT_NE(checker_output({"qpdf", "--check", saved.string()}).find("No syntax or stream encoding errors"), std::string::npos);
}

// Nothing is redacted here: the final copy is made straight from the opened file, so the number
// itself must still be readable.
TEST_F(RemovedForGood, TheFinalCopyLeavesItsAttachmentsAndScriptsBehind) {
  Record made = call("final_copy");
  ASSERT_TRUE(made.contains("saved")) << made.dump();
  fs::path copy = made["saved"].get<std::string>();
  EXPECT_EQ(checker_output({"qpdf", "--list-attachments", copy.string()}), copy.string() + " has no embedded files\n");
  std::string qdf = checker_output({"qpdf", "--qdf", "--object-streams=disable", copy.string(), "-"});
  EXPECT_EQ(qdf.find("/JavaScript"), std::string::npos);
  // This is also the beginning of "/EmbeddedFiles", so a single search rules out both the attached
  // stream's type and the name tree that lists attachments.
  EXPECT_EQ(qdf.find("/EmbeddedFile"), std::string::npos);
  EXPECT_NE(checker_output({"pdftotext", copy.string(), "-"}).find("GB82 WEST 1234 5698 7654 32"), std::string::npos)
      << "the final copy keeps the page and the box's answer";
}

}  // namespace
}  // namespace oz::test
