// Text clean-ups: links, capitals, lines and counts.
#include <gtest/gtest.h>

#include "tools/textclean/text_transform.h"

namespace oz {
namespace {

// Holds each clean-up to exact results in tables of input and output. clean_url handles a single
// line, transform_text picks a clean-up by its name and applies it to a whole text, and
// text_transform_call also accepts the page's own labels and wraps the result in a record. Input
// that a clean-up doesn't apply to has to come back unchanged.
TEST(CleanUrl, TrackingAndTheFragmentGoAndTheRestOfTheLinkStays) {
  struct Case {
    const char *line, *cleaned;
  } cases[] = {
      {"https://shop.example/item?utm_source=news&utm_medium=mail", "https://shop.example/item"},
      {"https://shop.example/item?id=5&UTM_SOURCE=x&Fbclid=y", "https://shop.example/item?id=5"},
      {"https://a.example/s?q=two%20words&flag", "https://a.example/s?q=two+words&flag="},
      {"https://a.example/s?q=caf%C3%A9&x=a/b", "https://a.example/s?q=caf%C3%A9&x=a%2Fb"},
      {"https://user@host.example:8080/p?ref=tw&page=2", "https://user@host.example:8080/p?page=2"},
      {"  https://mail.example/#/inbox?x=1 ", "https://mail.example/"},
      {"https://docs.example/guide?si=abc#install", "https://docs.example/guide"},
      {"https://n.example/a?utm_source=n&id=3#top", "https://n.example/a?id=3"},
      {"https://s.example/?utm_source=1&q=a b", "https://s.example/?q=a+b"},
      {"HTTPS://Example.com/A?gclid=1", "https://Example.com/A"},
      {"mailto:ann@example.com?subject=Hi&utm_campaign=x", "mailto:ann@example.com?subject=Hi"},
      {"Re: meeting at 10", "Re: meeting at 10"},
      {"note: call Sam", "note: call Sam"},
      {"www.example.com/?utm_source=x", "www.example.com/?utm_source=x"},
      {"see https://a.example/?utm_source=x here", "see https://a.example/?utm_source=x here"},
      {"", ""},
  };
  // Parameter names are matched whatever their capitals, and the ones that stay are written
  // afresh: "two%20words" becomes "two+words" and a bare "flag" becomes "flag=". When none is left
  // the question mark goes too. A line with no scheme, or with words before the link, is left
  // alone.
  for (const auto& c : cases) EXPECT_EQ(clean_url(c.line), c.cleaned) << c.line;
}

TEST(TransformText, EachCleanUpAsATable) {
  struct Case {
    const char *name, *text, *result;
  } cases[] = {
      {"UPPER CASE", "straße ǆ", "STRASSE Ǆ"},
      {"lower case", "ÀÉÎ ΣΑΣ", "àéî σας"},
      {"Title Case", "they're 3rd-rate ÉCOLE", "They'Re 3Rd-Rate École"},
      {"Sentence case", "HELLO THERE. HOW ARE YOU?  FINE!\tOK\nNEXT LINE", "Hello there. How are you?  Fine!\tOk\nnext line"},
      {"Plain text (strip formatting/extra spaces)", "  a \t  b\r\nc\rd\n\n e  ", "a b\nc\nd\n\n e"},
      {"Remove line breaks", " one\ntwo\r\n\tthree\u2028four ", "one two three four"},
      {"Remove blank lines", "a\n\n  \nb\r\n\u00a0\nc\n", "a\nb\nc"},
      {"Sort lines", "banana\nApple\ncherry\napple", "Apple\napple\nbanana\ncherry"},
      {"Remove duplicate lines", "a\nA\na \na\nb\na", "a\nA\na \nb"},
      {"Clean URL (strip tracking)", "Re: x\nhttps://e.example/?fbclid=1\n", "Re: x\nhttps://e.example/"},
      {"Count words", "", "0 words, 0 characters, 0 lines"},
      {"Count words", "x", "1 word, 1 character, 1 line"},
      {"Count words", "héllo wörld 🙂\r\nsecond\u2029", "4 words, 22 characters, 2 lines"},
      {"Count words", "a\vb\fc\x1c" "d\u0085e\n", "5 words, 10 characters, 5 lines"},
      {"No such clean-up", "  Kept As Sent \n", "  Kept As Sent \n"},
  };
  // Counting goes by characters, not bytes: "héllo wörld 🙂" is 13, the CRLF 2, "second" 6 and the
  // closing separator 1, which makes 22. CRLF is one line break, and a break at the very end
  // starts no further line. Sorting ignores capitals, but duplicates must match exactly, so "a",
  // "A" and "a " all stay. An unknown name returns the text untouched.
  for (const auto& c : cases) EXPECT_EQ(transform_text(c.text, c.name), c.result) << c.name << ": " << c.text;
}

TEST(TextTransformCall, TakesThePagesLabelsOrTheCleanUpNames) {
  // The page's label is longer than the clean-up's name, "Sort lines", so it has to be mapped
  // before the lookup.
  EXPECT_EQ(text_transform_call("b\na", "Sort lines A–Z"), (Record{{"text", "a\nb"}}));
  EXPECT_EQ(text_transform_call("a  b", "Plain text (tidy spaces)"), (Record{{"text", "a b"}}));
  EXPECT_EQ(text_transform_call("a\nb", "Remove line breaks"), (Record{{"text", "a b"}}));
  // An empty label chooses no clean-up, and the text is still answered in the usual record.
  EXPECT_EQ(text_transform_call("as sent", ""), (Record{{"text", "as sent"}}));
}

}  // namespace
}  // namespace oz
