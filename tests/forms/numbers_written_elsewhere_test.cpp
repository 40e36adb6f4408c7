// A number found on the page leaves every other place the file stores it, also where it is
// written another way (other case, other separators, UTF-16): both when removed for good in
// the document and in the check-before-e-mail's blacked-out copy. Each copy is read byte by
// byte after qpdf --qdf, its hex strings decoded.
#include <algorithm>
#include <set>

#include "base/files.h"
#include "document/mupdf/mu_context.h"
#include "document/mupdf/mu_pdf.h"
#include "forms/details.h"
#include "tests/document/tables/producer_pdfs.h"
#include "tests/editing/edit_fixture.h"
#include "tests/forms/forms_fixture.h"
#include "tests/support/stored_texts.h"

namespace oz::test {
namespace {

namespace fs = std::filesystem;

// Builds PDFs with pdfTeX that hold personal numbers on the page and in stored strings, removes
// the finds through the application's calls, and reads the results with qpdf, Poppler and MuPDF.
// One path scans an open document, redacts it and saves a copy; the other checks a file by its
// path and asks for a redacted copy. In both, the items from the search are handed back to the
// removal. Numbers and stored texts are compared in packed form, so one constant stands for its
// many spellings.
const char* const IBAN = "GB82 WEST 1234 5698 7654 32";
const char* const CARD = "4917 6100 0000 0000";
const char* const NI = "PZ 87 65 43 B";

std::string utf16_hex(const std::string& ascii) {
  static const char* const digits = "0123456789ABCDEF";
  // A PDF hex string that starts with FEFF is read as big-endian UTF-16. "A" (0x41) becomes
  // <FEFF0041>.
  std::string out = "<FEFF";
  // The high byte is 00, which holds for ASCII input. unsigned char keeps both digit indexes
  // within 0 to 15, and starting with a std::string makes + append characters instead of moving a
  // pointer.
  for (unsigned char c : ascii) out += std::string("00") + digits[c >> 4] + digits[c & 15];
  return out + ">";
}

// Every number on the page, and written otherwise in the info, XML metadata, a bookmark, a
// note, a link, the page label and an attachment's name, description and contents.
fs::path planted_pdf() {
  // Object order matters in this source: \pdflastobj changes with the next \pdfobj, so its number
  // is used or kept with \edef straight after each object. The attachment's contents hold the IBAN
  // once, which the first test counts on. The raw string spares doubling the backslashes; the
  // parts around it need utf16_hex and so are ordinary strings.
  std::string tex =
      "\\pdfinfo{/Title (Card 4917-6100-0000-0000 / NI PZ 87 65 43 B) /Subject (IBAN gb82west12345698765432)"
      " /Author " + utf16_hex("Account GB82WEST12345698765432") + " /Keywords (card 4917.6100.0000.0000)}\n"
      R"TEX(\immediate\pdfobj stream attr {/Type /Metadata /Subtype /XML} {<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?><x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns\#"><rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:description>IBAN GB82-WEST-1234-5698-7654-32, card 4917/6100/0000/0000, ni pz876543b</dc:description></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end="w"?>}
\pdfcatalog{/Metadata \the\pdflastobj\space 0 R /PageLabels << /Nums [0 << /P (PZ876543B-) >>] >>}
\immediate\pdfobj stream attr {/Type /EmbeddedFile} {Account GB82 WEST 1234 5698 7654 32}
\edef\payload{\the\pdflastobj}
\immediate\pdfobj {<< /Type /Filespec /F (card-4917610000000000.txt) /UF (card-4917610000000000.txt) /Desc (for NI PZ876543B) /EF << /F \payload\space 0 R >> >>}
\edef\filespec{\the\pdflastobj}
\pdfnames{/EmbeddedFiles << /Names [(card-4917610000000000.txt) \filespec\space 0 R] >>}
\pdfdest name{top} fit
\pdfdest name{page.GB82WEST12345698765432} fit
\pdfoutline goto name{top} {NI pz 87 65 43 b, card 4917.6100.0000.0000}
\noindent Pay to GB82 WEST 1234 5698 7654 32 by Friday.
\pdfstartlink attr{/Border [0 0 0]} goto name{page.GB82WEST12345698765432}Back\pdfendlink\\[6pt]
Card 4917 6100 0000 0000, NI number PZ 87 65 43 B.\\[6pt]
)TEX"
      "\\pdfannot width 20pt height 20pt depth 0pt {/Subtype /Text /Contents " +
      utf16_hex("Check gb82 west 1234 5698 7654 32") + "}\\\\[6pt]\n"
      "\\pdfannot width 60pt height 10pt depth 0pt {/Subtype /Link /Border [0 0 0] /A << /S /URI /URI "
      "(https://pay.example/?iban=GB82WEST12345698765432) >>}\n";
  return pdflatex_pdf({tex});
}

// Where each link inside the file on its first page goes: the page, or -1 for nowhere.
std::vector<int> inner_link_pages(const fs::path& pdf) {
  // The page is declared after the document, so it is destroyed first, while its document is still
  // open.
  DocPtr doc = open_pdf_bytes(read_file(pdf));
  PagePtr page = load_page(doc.get(), 0);
  std::vector<int> out;
  // MuPDF reports errors with longjmp, so its calls run inside mu_try. With noexcept, a C++
  // exception from the lambda would end the process instead of passing through that code.
  mu_try([&](fz_context* c) noexcept {
    fz_link* links = fz_load_links(c, reinterpret_cast<fz_page*>(page.get()));
    for (fz_link* l = links; l; l = l->next) {
      // Links inside the file have a URI that starts with '#'. The planted page's web link is
      // skipped here, so one entry is left for it.
      if (!l->uri || l->uri[0] != '#') continue;
      // The casts work because MuPDF's PDF document and page structures begin with their general
      // fz_ counterparts. An unresolved name gives a negative page, kept as -1 so that a broken
      // link shows up in the result instead of vanishing.
      fz_location at = fz_resolve_link(c, reinterpret_cast<fz_document*>(doc.get()), l->uri, nullptr, nullptr);
      out.push_back(at.page < 0 ? -1 : fz_page_number_from_location(c, reinterpret_cast<fz_document*>(doc.get()), at));
    }
    // fz_load_links hands the list to its caller, so it is dropped here, after the loop has
    // finished with its nodes.
    fz_drop_link(c, links);
  });
  return out;
}

// The destination names the first bookmark and the first page's links go to, as text, sorted.
std::vector<std::string> named_targets(const fs::path& pdf) {
  // Reads the objects themselves instead of resolving links, so the test sees the name as stored,
  // even one that MuPDF wouldn't follow.
  DocPtr doc = open_pdf_bytes(read_file(pdf));
  std::vector<std::string> out;
  mu_try([&](fz_context* c) noexcept {
    // These lookups return borrowed objects, so nothing here is dropped.
    pdf_obj* root = pdf_dict_get(c, pdf_trailer(c, doc.get()), PDF_NAME(Root));
    // A file without bookmarks gives a null object here. MuPDF's accessors take null and answer
    // with nothing, so such a holder adds no name.
    std::vector<pdf_obj*> holders{pdf_dict_getp(c, root, "Outlines/First")};
    pdf_obj* annots = pdf_dict_get(c, pdf_lookup_page_obj(c, doc.get(), 0), PDF_NAME(Annots));
    for (int i = 0; i < pdf_array_len(c, annots); ++i) holders.push_back(pdf_array_get(c, annots, i));
    for (pdf_obj* holder : holders) {
      pdf_obj* dest = pdf_dict_get(c, holder, PDF_NAME(Dest));
      // A link or bookmark keeps its target either directly in Dest or as D in its action. Both
      // ways are used by the tests below.
      if (!dest) dest = pdf_dict_getp(c, holder, "A/D");
      // A name object refers to the catalogue's /Dests dictionary, a string to the name tree.
      // Destinations given as an array have no name and are left out.
      if (pdf_is_name(c, dest)) out.push_back(pdf_to_name(c, dest));
      else if (pdf_is_string(c, dest)) out.push_back(pdf_to_text_string(c, dest));
    }
  });
  // Sorting frees the expected list from the order of bookmark and annotations.
  std::sort(out.begin(), out.end());
  return out;
}

class NumbersWrittenElsewhere : public EditCalls {
 protected:
  void SetUp() override {
    // Starts from an empty forms store, so details kept by an earlier test can't add finds of
    // their own.
    fresh_forms_store();
    file = dir.path() / "Statement.pdf";
    fs::copy_file(planted_pdf(), file);
    ASSERT_FALSE(call("open_file", Record::array({file.string()})).contains("error"));
    std::string before = stored(file);
    // Without this count the later checks for zero would prove nothing: a number that was never
    // stored, or that the reader can't see, would also count as gone. A failure here keeps the
    // test body from running.
    for (const char* number : {IBAN, CARD, NI})
      ASSERT_GE(count_of(before, packed(number)), 5u) << number << " is planted in the places to clean";
  }

  static std::string stored(const fs::path& pdf) {
    // --qdf unpacks the streams, and disabling object streams writes the objects packed in them
    // out plainly. Without both, a leftover number could hide in compressed data. The final "-"
    // sends the result to standard output.
    return packed_stored_texts(checker_output({"qpdf", "--qdf", "--object-streams=disable", pdf.string(), "-"}));
  }

  static size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    // The search goes on one byte after each hit, so overlapping hits count too: "aa" is in "aaa"
    // twice.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }

  // The finds of these kinds, which must all be there.
  static Record of_kinds(const Record& items) {
    // The picked items keep all their fields, since the removal calls take them back as the search
    // gave them. Finds of other kinds are left unticked.
    Record picked = Record::array();
    std::set<std::string> kinds;
    for (const Record& item : items)
      if (item["kind"] == "iban" || item["kind"] == "card" || item["kind"] == "ni_number") {
        picked.push_back(item);
        kinds.insert(item["kind"].get<std::string>());
      }
    // The set folds repeated finds of a kind into one, so this asks for each of the three kinds at
    // least once. It is an EXPECT because ASSERT can't be used in a function that returns a value.
    EXPECT_EQ(kinds, (std::set<std::string>{"card", "iban", "ni_number"})) << items.dump();
    return picked;
  }

  fs::path file;
};

TEST_F(NumbersWrittenElsewhere, RemovedForGoodTheyLeaveEveryStoredStringAndOnlyTheAttachedFileKeepsOne) {
  // The false keeps the search to the patterns, with no question to a decisions service.
  Record found = call("pii_scan", Record::array({false}));
  EXPECT_EQ(found["attachments_note"],
            "The attached file card-4917610000000000.txt wasn't looked through - open it to check it.");
  Record done = call("pii_redact", Record::array({of_kinds(found["items"])}));
  ASSERT_FALSE(done.contains("error")) << done.dump();
  // Removal here doesn't alter the attached file's contents, and the status has to tell the person
  // so.
  EXPECT_NE(done["status"].get<std::string>().find("but 1 attachment still holds it"), std::string::npos) << done["status"];
  fs::path saved = save_copy();
  std::string after = stored(saved);
  // The one hit left is the text inside the attachment. Its name and description, the metadata,
  // the bookmark and the destination must all have lost their numbers.
  EXPECT_EQ(count_of(after, packed(IBAN)), 1u) << "the attached file's own contents only";
  for (const char* number : {CARD, NI}) EXPECT_EQ(count_of(after, packed(number)), 0u) << number;
  std::string info = checker_output({"pdfinfo", saved.string()});
  // The title was "Card 4917-6100-0000-0000 / NI PZ 87 65 43 B". Cutting just the numbers leaves
  // the spaces on both sides, hence two after "Card" and one after "NI".
  EXPECT_NE(info.find("Title:           Card  / NI "), std::string::npos) << info;
  EXPECT_NE(info.find("Author:          Account"), std::string::npos) << "the words around the number stay\n" << info;
  // The link went to page.GB82WEST12345698765432. If the destination were renamed without the
  // link, this would give -1 instead of page 0.
  EXPECT_EQ(inner_link_pages(saved), std::vector<int>{0}) << "the renamed destination is still where the link goes";
  // Poppler prints names in quotes, so the closing quote right after the dot shows that nothing of
  // the number is left.
  EXPECT_NE(checker_output({"pdfinfo", "-dests", saved.string()}).find("\"page.\""), std::string::npos);
}

TEST_F(NumbersWrittenElsewhere, TheCheckBeforeEmailingMakesACopyCleanedAsThoroughly) {
  // This path takes the file by name and leaves the cleaned version in a new file, whose place
  // comes back in "saved".
  Record found = call("share_check", Record::array({file.string()}));
  EXPECT_EQ(found["attachments_note"],
            "The attached file card-4917610000000000.txt wasn't looked through - open it to check it.");
  Record done = call("share_redacted_copy", Record::array({file.string(), of_kinds(found["items"])}));
  ASSERT_FALSE(done.contains("error")) << done.dump();
  EXPECT_NE(done["status"].get<std::string>().find(" The copy leaves out the attached file card-4917610000000000.txt."),
            std::string::npos) << done["status"];
  fs::path copy = done["saved"].get<std::string>();
  std::string after = stored(copy);
  // Zero for the IBAN too, where the other path leaves one, because the copy drops the attachment
  // itself.
  for (const char* number : {IBAN, CARD, NI}) EXPECT_EQ(count_of(after, packed(number)), 0u) << number;
  std::string info = checker_output({"pdfinfo", copy.string()});
  EXPECT_NE(info.find("Title:           Card  / NI "), std::string::npos) << info;
  // The words around the number can still be read as text, so the copy wasn't emptied to get rid
  // of it.
  EXPECT_NE(checker_output({"pdftotext", copy.string(), "-"}).find("Pay to"), std::string::npos);
}

// Numbers only in attachments (qpdf adds them to a page without any): the check says which
// attached files it didn't look through, as the search for personal details does.
TEST_F(EditCalls, TheCheckBeforeEmailingNamesTheAttachmentsItDidNotRead) {
  fresh_forms_store();
  // One attachment has numbers in its contents, the other in its name, and a description holds one
  // as well, while the page has none.
  fs::path details = dir.path() / "details.txt", csv = dir.path() / "GB82WEST12345698765432.csv";
  write_bytes(details, "Card 4111 1111 1111 1111\nIBAN ES91 2100 0418 4502 0005 1332\n");
  write_bytes(csv, "date,amount\n");
  fs::path file = dir.path() / "Plain.pdf";
  // In qpdf each --add-attachment takes the options that follow it up to a "--", so the separators
  // must stay where they are.
  checker_output({"qpdf", pdflatex_pdf({"\\noindent Nothing private here."}).string(), "--add-attachment", details.string(),
                  "--description=NI number PZ 87 65 43 B", "--mimetype=text/plain", "--", "--add-attachment", csv.string(),
                  "--description=statement", "--", file.string()});
  Record found = call("share_check", Record::array({file.string()}));
  // None of the planted numbers becomes an item to tick; the note about unread files is what warns
  // the person.
  EXPECT_EQ(found["items"], Record::array());
  // The names come in byte order, capitals before small letters, although details.txt was added
  // first.
  EXPECT_EQ(found["attachments_note"], "The attached files GB82WEST12345698765432.csv, details.txt weren't looked through"
                                       " - open them to check them.");
}

// As pdfTeX prints them: "--" is an en dash, and a lower-case IBAN as someone typed it.
class NumbersOnThePage : public EditCalls {
 protected:
  void SetUp() override { fresh_forms_store(); }
};

TEST_F(NumbersOnThePage, TheCheckFindsThemWhateverSignsSplitThemAndTheCopyLosesThem) {
  // The last line is an object identifier: its digits and dots look like a split number, but it
  // must be neither reported nor removed.
  fs::path pdf = pdflatex_pdf({R"TEX(\noindent Card 4111.1111.1111.1111\\[6pt]
Card 4111--1111--1111--1111\\[6pt]
Card 4111/1111/1111/1111\\[6pt]
IBAN gb82 west 1234 5698 7654 32\\[6pt]
IBAN GB82-WEST-1234-5698-7654-32\\[6pt]
NI AB.12.34.56.C\\[6pt]
NHS 943--476--5919\\[6pt]
Version 1.2.840.113549.1.1.11
)TEX"});
  fs::path file = dir.path() / "Numbers.pdf";
  fs::copy_file(pdf, file);
  Record items = call("share_check", Record::array({file.string()}))["items"];
  // A multiset keeps repeats, so a single missed spelling of the card shows as two cards instead
  // of three.
  std::multiset<std::string> kinds;
  for (const Record& item : items) kinds.insert(item["kind"].get<std::string>());
  EXPECT_EQ(kinds, (std::multiset<std::string>{"card", "card", "card", "iban", "iban", "ni_number", "nhs_number"}))
      << items.dump();
  Record done = call("share_redacted_copy", Record::array({file.string(), items}));
  ASSERT_FALSE(done.contains("error")) << done.dump();
  std::string text = checker_output({"pdftotext", done["saved"].get<std::string>(), "-"});
  // These are pieces of the numbers, not whole ones, so a redaction that stops partway through a
  // number fails as well.
  for (const char* digits : {"4111", "1234", "5698", "56", "5919"}) EXPECT_EQ(text.find(digits), std::string::npos) << text;
  EXPECT_NE(text.find("1.2.840.113549"), std::string::npos) << text;
}

// IBANs of several lengths with the sentence going on after them.
TEST_F(NumbersOnThePage, IbansFollowedByWordsAreFoundWholeAndTheCopyLosesThem) {
  // The lengths run from 16 characters (BE) to 28 (PL), and the words after them are letters that
  // could be taken for more of the number. "PAY" and "NOW" are in capitals like the country code
  // itself.
  fs::path pdf = pdflatex_pdf({R"TEX(\noindent Mi cuenta ES91 2100 0418 4502 0005 1332 para pagos.\\[6pt]
Konto AT61 1904 3002 3457 3201 bitte.\\[6pt]
Konto PL61 1090 1014 0000 0712 1981 2874 prosze.\\[6pt]
x BE68 5390 0754 7034 and more\\[6pt]
account BE68539007547034 and more\\[6pt]
PAY BE68 5390 0754 7034 NOW
)TEX"});
  fs::path file = dir.path() / "Accounts.pdf";
  fs::copy_file(pdf, file);
  Record items = call("share_check", Record::array({file.string()}))["items"];
  std::multiset<std::string> kinds;
  for (const Record& item : items) kinds.insert(item["kind"].get<std::string>());
  EXPECT_EQ(kinds, (std::multiset<std::string>{"iban", "iban", "iban", "iban", "iban", "iban"})) << items.dump();
  Record done = call("share_redacted_copy", Record::array({file.string(), items}));
  ASSERT_FALSE(done.contains("error")) << done.dump();
  std::string text = checker_output({"pdftotext", done["saved"].get<std::string>(), "-"});
  // The last group of each number shows an end left behind, which happens when an IBAN is read too
  // short.
  for (const char* digits : {"1332", "3201", "2874", "7034", "BE68"}) EXPECT_EQ(text.find(digits), std::string::npos) << text;
  // The reverse error, reading too far, would take these following words with it.
  for (const char* words : {"para pagos", "bitte", "and more", "NOW"}) EXPECT_NE(text.find(words), std::string::npos) << text;
}

// Destinations named with a number, in the catalogue's older /Dests dictionary (by PDF name)
// and in the name tree under a UTF-16 key: renamed, and the links and bookmark still go there.
TEST_F(NumbersOnThePage, DestinationsNamedWithANumberAreRenamedWhereverTheNameIsKept) {
  const std::string utf16_name = utf16_hex("page.GB82WEST12345698765432");
  // \pdfpageref gives the page's object number, which makes both destinations real. The bookmark
  // and the first link use the PDF name, through an action and through /Dest; the second link uses
  // the UTF-16 string.
  fs::path pdf = pdflatex_pdf({"\\pdfcatalog{/Dests << /card.4917610000000000 [\\pdfpageref 1 \\space 0 R /Fit] >>}\n"
                               "\\pdfnames{/Dests << /Names [" + utf16_name + " [\\pdfpageref 1 \\space 0 R /Fit]] >>}\n"
                               "\\pdfoutline user{<< /S /GoTo /D /card.4917610000000000 >>} {Card}\n"
                               "\\noindent Card 4917 6100 0000 0000 and IBAN GB82 WEST 1234 5698 7654 32.\\\\[6pt]\n"
                               "\\pdfannot width 60pt height 10pt depth 0pt {/Subtype /Link /Border [0 0 0] /Dest /card.4917610000000000}\\\\\n"
                               "\\pdfannot width 60pt height 10pt depth 0pt {/Subtype /Link /Border [0 0 0] /A << /S /GoTo /D " +
                               utf16_name + " >>}\n"});
  fs::path file = dir.path() / "Named.pdf";
  fs::copy_file(pdf, file);
  ASSERT_FALSE(call("open_file", Record::array({file.string()})).contains("error"));
  Record found = call("pii_scan", Record::array({false}));
  Record done = call("pii_redact", Record::array({found["items"]}));
  ASSERT_FALSE(done.contains("error")) << done.dump();
  fs::path saved = save_copy();
  std::string after = packed_stored_texts(checker_output({"qpdf", "--qdf", "--object-streams=disable", saved.string(), "-"}));
  for (const char* number : {IBAN, CARD}) EXPECT_EQ(after.find(packed(number)), std::string::npos) << number;
  // Renaming touches a dictionary and a name tree, so qpdf goes over the structure of the saved
  // file once more.
  checker_output({"qpdf", "--check", saved.string()});
  // MuPDF follows no UTF-16 destination name: the links are read as stored, the names by Poppler.
  EXPECT_EQ(named_targets(saved), (std::vector<std::string>{"card.", "card.", "page."}));
  std::string dests = checker_output({"pdfinfo", "-dests", saved.string()});
  // The text before the name is Poppler's page number and view, so this asks for the new name and
  // for its old target, page 1, together.
  for (const char* name : {"\"card.\"", "\"page.\""}) EXPECT_NE(dests.find(std::string("   1 [ Fit                     ] ") + name), std::string::npos) << dests;
}

// Name-tree keys in PDFDocEncoding, a letter beyond ASCII and a dash or minus before
// the number ("Kontó–"): renamed as the UTF-16 ones are, the links following.
TEST_F(NumbersOnThePage, DestinationsNamedInPdfDocEncodingAreRenamed) {
  // With no FEFF at the front, the bytes are read as PDFDocEncoding. In the keys below the literal
  // is split before "BE68" because B, E, 6 and 8 are hex digits and would be swallowed by the \x
  // escape.
  auto hex = [](const std::string& bytes) {
    static const char* const digits = "0123456789ABCDEF";
    std::string out = "<";
    for (unsigned char c : bytes) out += std::string() + digits[c >> 4] + digits[c & 15];
    return out + ">";
  };
  // In byte order, as a name tree keeps them: em dash, en dash, minus.
  const std::string keys[] = {hex("Kont\xF3\x84" "BE68539007547034"), hex("Kont\xF3\x85" "BE68539007547034"),
                              hex("Kont\xF3\x8A" "BE68539007547034")};
  std::string body = "\\pdfnames{/Dests << /Names [";
  // A name tree lists key and destination in turn, sorted by key. The array's own order is kept
  // here, so a new key must go in at its sorted place.
  for (const std::string& key : keys) body += key + " [\\pdfpageref 1 \\space 0 R /Fit] ";
  body += "] >>}\n\\noindent Konto BE68 5390 0754 7034.\\\\[6pt]\n";
  for (const std::string& key : keys)
    body += std::string("\\pdfannot width 60pt height 10pt depth 0pt {/Subtype /Link /Border [0 0 0] /A << /S /GoTo /D ") + key +
            " >>}\\\\\n";
  fs::path file = dir.path() / "Konto.pdf";
  fs::copy_file(pdflatex_pdf({body}), file);
  ASSERT_FALSE(call("open_file", Record::array({file.string()})).contains("error"));
  Record done = call("pii_redact", Record::array({call("pii_scan", Record::array({false}))["items"]}));
  ASSERT_FALSE(done.contains("error")) << done.dump();
  fs::path saved = save_copy();
  std::string qdf = checker_output({"qpdf", "--qdf", "--object-streams=disable", saved.string(), "-"});
  // Looks for the bare digits in the unpacked file, so a name that lost just its first letters is
  // caught too. The next check covers strings written in hex.
  EXPECT_EQ(qdf.find("539007547034"), std::string::npos);
  EXPECT_EQ(packed_stored_texts(qdf).find(packed("BE68539007547034")), std::string::npos);
  // One link per key, and each must still reach the first page after the renaming.
  EXPECT_EQ(inner_link_pages(saved), (std::vector<int>{0, 0, 0}));
  std::string dests = checker_output({"pdfinfo", "-dests", saved.string()});
  EXPECT_EQ(dests.find("539007547034"), std::string::npos) << dests;
  // Two quotes per name make six for three, so no destination was dropped and no two were merged
  // into one.
  EXPECT_EQ(std::count(dests.begin(), dests.end(), '"'), 6) << dests;
}

}  // namespace
}  // namespace oz::test
