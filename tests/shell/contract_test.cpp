// The promise every page call makes: whatever the page sends, one JSON object comes
// back, and nothing crashes or hangs.
#include <gtest/gtest.h>

#include <limits>

#include "document/model/pdf_model.h"
#include "app/compose.h"
#include "base/record.h"
#include "tests/support/temp_dir.h"

namespace oz {
namespace {

Record deep_nesting(int depth) {
  Record r = Record::array();
  for (int i = 0; i < depth; ++i) r = Record::array({r});
  return r;
}

std::vector<Record> bad_argument_lists() {
  const std::string invalid_utf8 = "\xff\xfe\xc3(";
  return {
      Record(),                                    // null: no arguments
      Record::array(),                             // too few for most calls
      Record::array({0, 0, 0, 0, 0, 0, 0, 0, 0}),  // too many
      Record("not a list"),
      Record(12),
      Record{{"page", 0}},
      Record::array({nullptr, nullptr, nullptr}),
      Record::array({"x", "y", "z"}),
      Record::array({true, false}),
      Record::array({-1, -1e308, 1e308}),
      Record::array({std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}),
      Record::array({9223372036854775807LL, 18446744073709551615ULL, -9223372036854775807LL - 1}),
      Record::array({0, 1e9}),
      Record::array({1e6, 0.0}),
      Record::array({invalid_utf8, invalid_utf8}),
      Record::array({std::string(1 << 20, 'a')}),
      Record::array({deep_nesting(200)}),
      Record::array({Record::object(), Record::array()}),
      Record::array({"rotate", 0, invalid_utf8}),
      Record::array({"/nonexistent/\xff.pdf"}),
  };
}

void expect_one_object(Bridge& bridge, const Record& tab, const std::string& name, const Record& args) {
  Record answer = bridge.tab_call(tab, name, args);
  EXPECT_TRUE(answer.is_object()) << name << " " << dump_record(args).substr(0, 120);
  EXPECT_NO_THROW(dump_record(answer)) << name;
}

TEST(PageCallContract, EveryCallAnswersOneObjectWhateverItIsGiven) {
  test::TempDir work("contract");
  auto bridge = make_bridge();
  TabPtr tab = bridge->add_tab();
  tab->model = std::make_shared<PdfModel>();
  const std::vector<Record> lists = bad_argument_lists();
  for (const PageCall* call : bridge->calls().all()) {
    // Calls that show dialogs or start programs are reached too: without a window they refuse.
    for (const Record& args : lists) {
      expect_one_object(*bridge, nullptr, call->name, args);
      expect_one_object(*bridge, tab->id, call->name, args);
      expect_one_object(*bridge, "t1", call->name, args);
    }
  }
}

// Too many arguments are refused like any other bad argument list: an error, never the
// call's own answer.
TEST(PageCallContract, TooManyArgumentsAnswerAnError) {
  auto bridge = make_bridge();
  Record nine = Record::array({0, 0, 0, 0, 0, 0, 0, 0, 0});
  for (const PageCall* call : bridge->calls().all())
    EXPECT_TRUE(bridge->tab_call(nullptr, call->name, nine).contains("error")) << call->name;

  // Calls given what they take and one more: the catch-all sentence of their wrapper.
  const std::string tasks = "Something went wrong while working on your files. Details were saved to the log file.";
  struct Case {
    const char* name;
    Record args;
  } cases[] = {{"addons", Record::array({1})},
               {"task_status", Record::array({"0123456789ab", 1})},
               {"addon_install", Record::array({"nothing", 1})}};
  for (const auto& c : cases) EXPECT_EQ(bridge->tab_call(nullptr, c.name, c.args)["error"], tasks) << c.name;
}

}  // namespace
}  // namespace oz
