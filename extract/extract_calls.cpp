/*
 * Puts extract_check, extract_save and extract_tables in the bridge's call table under one owner
 * name and wrapper.
 */
#include "base/args.h"
#include "extract/bridge_extract.h"
#include "extract/checks.h"
#include "extract/found_tables.h"
#include "extract/save_call.h"
#include "shell/bridge/bridge.h"

namespace oz {
namespace {

Record extract_check(Bridge&, const Args& a) {
  a.at_most(4);
  // The arguments are, in order, template, fields, rows and found tables. One left out becomes an
  // empty object or array, so checks() meets the shapes it expects.
  Record result = {{"fields", a.has(1) ? a.at(1) : Record::object()}, {"rows", a.has(2) ? a.at(2) : Record::array()}};
  return {{"checks", extract::checks(a.has(0) ? a.at(0) : Record::object(), result,
                                     a.has(3) ? a.at(3) : Record::array())}};
}

}  // namespace

void add_extract_local_calls(Bridge& bridge) {
  CallTable& calls = bridge.calls();
  auto add = [&](const char* name, CallFn fn) { calls.add({name, "ExtractMixin", Wrapper::safe, std::move(fn)}); };
  add("extract_check", extract_check);
  add("extract_save", extract::extract_save);
  add("extract_tables", [](Bridge& b, const Args& a) {
    a.at_most(0);
    return extract::extract_tables(b);
  });
}

}  // namespace oz
