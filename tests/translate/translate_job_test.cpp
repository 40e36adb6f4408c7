// The translation job's record as polls see it, and the calls for a job that isn't there.
#include "translate/translate_job.h"

#include <gtest/gtest.h>

#include "app/compose.h"
#include "shell/bridge/bridge.h"
#include "translate/translate_tables.h"

namespace oz::translate {
namespace {

TEST(TranslateJobRecord, StatusCopiesTheRecordWithMissingFieldsNull) {
  TranslateTables tables;
  auto job = std::make_shared<TranslateJob>(std::vector<int>{1, 3}, "French", 100.0);
  tables.add_job("0123456789ab", job);
  EXPECT_EQ(tables.job("0123456789ab"), job);
  // An unknown id gives a null pointer, which callers have to check for.
  EXPECT_EQ(tables.job("ba9876543210"), nullptr);
  // A new job already has each field, so a poll can read them before any work is done. The 100.0
  // passed to the constructor isn't among them.
  EXPECT_EQ(job->status(), (Record{{"done", false},
                                   {"progress", "Starting\u2026"},
                                   {"problem", nullptr},
                                   {"pages", Record::object()},
                                   {"current", nullptr},
                                   {"cancelled", nullptr},
                                   {"language", "French"}}));
  // Changes to the record go through a function handed to the job, not through a reference kept
  // outside.
  job->write([](Record& r) {
    r["pages"]["1"] = Record{{"text", "Bon"}, {"done", false}};
    r["current"] = 1;
  });
  Record status = job->status();
  // Alters a nested field after the status was taken, which would show through if the copy shared
  // its pages.
  job->write([](Record& r) { r["pages"]["1"]["text"] = "Bonjour"; });
  EXPECT_EQ(status["pages"]["1"]["text"], "Bon") << "a copy, not a view";
  EXPECT_EQ(job->status()["current"], 1);
}

TEST(TranslateJobRecord, CallsForAJobThatIsNotThere) {
  // A fresh bridge has no jobs, so whatever id is asked for is unknown.
  std::unique_ptr<Bridge> bridge = make_bridge();
  EXPECT_EQ(bridge->tab_call(nullptr, "translate_status", Record::array({"0123456789ab"})),
            (Record{{"error", "That job is no longer available."}}));
  // Cancelling is answered with ok even then, so a page can cancel a job that has already gone
  // without handling an error.
  EXPECT_EQ(bridge->tab_call(nullptr, "translate_cancel", Record::array({"0123456789ab"})), (Record{{"ok", true}}));
}

}  // namespace
}  // namespace oz::translate
