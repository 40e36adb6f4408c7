/*
 * Makes the job table and registers the calls that poll, cancel and start jobs and give the
 * options, then adds the local calls. The table is shared by the closures, the quit hook and the
 * caller, so it lives as long as any of them holds it.
 */
#include "extract/bridge_extract.h"

#include "base/errors.h"
#include "extract/extract_start.h"
#include "shell/bridge/bridge.h"

namespace oz {

namespace {
constexpr const char* OWNER = "ExtractMixin";
constexpr std::chrono::seconds kQuitWait{1};  // jobs still running past this are left to the exit
}  // namespace

std::shared_ptr<extract::ExtractJobs> add_extract_part(Bridge& bridge) {
  auto jobs = std::make_shared<extract::ExtractJobs>();
  bridge.hooks.at_quit.push_back([jobs] { jobs->quit(kQuitWait); });
  CallTable& calls = bridge.calls();
  calls.add({"extract_status", OWNER, Wrapper::safe, [jobs](Bridge&, const Args& a) {
               a.at_most(1);
               auto job = jobs->find(a.has(0) ? a.at(0) : Record());
               if (!job) throw UserError(extract::GONE);
               return extract::extract_status(*job);
             }});
  calls.add({"extract_cancel", OWNER, Wrapper::safe, [jobs](Bridge&, const Args& a) {
               a.at_most(1);
               // Cancelling only sets a flag for the job's thread to act on, and an unknown id
               // gets the same answer, so ok doesn't mean that a job has ended.
               if (auto job = jobs->find(a.has(0) ? a.at(0) : Record())) job->cancel = true;
               return Record{{"ok", true}};
             }});
  calls.add({"extract_options", OWNER, Wrapper::safe, [](Bridge& b, const Args& a) {
               a.at_most(0);
               return extract::extract_options(b);
             }});
  calls.add({"extract_start", OWNER, Wrapper::safe, [jobs](Bridge& b, const Args& a) {
               a.at_most(2);
               return extract::extract_start(b, jobs, a.has(0) ? a.at(0) : Record(), a.has(1) ? a.at(1) : Record());
             }});
  add_extract_local_calls(bridge);
  return jobs;
}

}  // namespace oz
