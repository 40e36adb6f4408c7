// Requests and arguments made to hurt: nesting past any real call, and file names the
// system would cut short or that no real file has.
#include <gtest/gtest.h>

#include <string>

#include "base/errors.h"
#include "base/path_args.h"
#include "base/request.h"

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
      path_arg(args, i);
      ADD_FAILURE() << "argument " << i << " was taken";
    } catch (const UserError& e) {
      EXPECT_STREQ(e.what(), UNUSABLE_FILE_NAME);
    }
    EXPECT_THROW(optional_path_arg(args, i), UserError);
  }
  EXPECT_EQ(path_arg(args, 5), "/home/ana/Résumé 2026.pdf");
  EXPECT_THROW(path_list_arg(args, 6), UserError);
  EXPECT_EQ(optional_path_arg(args, 9), std::nullopt);
  EXPECT_TRUE(path_list_arg(args, 9).empty());
  EXPECT_THROW(path_list_arg(args, 5), ArgError);  // a text, not a list
}

}  // namespace
}  // namespace oz
