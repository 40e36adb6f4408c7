// Requests and arguments made to hurt: nesting past any real call, and file names the
// system would cut short or that no real file has.
#include <gtest/gtest.h>

#include <string>

#include "base/args.h"
#include "base/errors.h"
#include "base/record.h"

namespace oz {
namespace {

std::string nested_list(int depth) { return std::string(size_t(depth), '[') + std::string(size_t(depth), ']'); }

TEST(ParseRequest, NestingPastTheLimitIsRefusedBeforeParsing) {
  EXPECT_EQ(parse_request(nested_list(kRequestDepth)).dump(), nested_list(kRequestDepth));
  EXPECT_THROW(parse_request(nested_list(kRequestDepth + 1)), std::invalid_argument);
  EXPECT_THROW(parse_request(std::string(2'000'000, '{')), std::invalid_argument);
  // Brackets inside texts, escaped quotes among them, are no nesting.
  std::string text = "[\"" + std::string(1000, '[') + "\\\"" + std::string(1000, '{') + "\"]";
  EXPECT_EQ(parse_request(text)[0].get<std::string>().size(), 2001u);
  EXPECT_ANY_THROW(parse_request("[1, 2"));
}

TEST(ArgsPath, NamesWithANulOrAControlCharacterAreRefused) {
  Args args(Record::array({std::string("notes.txt\0.pdf", 14), "line\nbreak.pdf", "bell\x07", "del\x7f", "tab\t",
                           "/home/ana/Résumé 2026.pdf", Record::array({"a.pdf", std::string("b\0", 2)})}));
  for (size_t i = 0; i < 5; ++i) {
    try {
      args.path(i);
      ADD_FAILURE() << "argument " << i << " was taken";
    } catch (const UserError& e) {
      EXPECT_STREQ(e.what(), UNUSABLE_FILE_NAME);
    }
    EXPECT_THROW(args.optional_path(i), UserError);
  }
  EXPECT_EQ(args.path(5), "/home/ana/Résumé 2026.pdf");
  EXPECT_THROW(args.path_list(6), UserError);
  EXPECT_EQ(args.optional_path(9), std::nullopt);
  EXPECT_TRUE(args.path_list(9).empty());
  EXPECT_THROW(args.path_list(5), ArgError);  // a text, not a list
}

}  // namespace
}  // namespace oz
