/*
 * Registers the calls for saved details, form filling and personal data in the bridge's call
 * table, all under one owner and the safe wrapper.
 */
#include "forms/bridge_fill.h"
#include "forms/fill_calls.h"
#include "shell/bridge/bridge.h"

namespace oz {

namespace {
constexpr const char* OWNER = "FillMixin";
}

void add_fill_part(Bridge& bridge) {
  CallTable& calls = bridge.calls();
  auto add = [&](const char* name, CallFn fn) { calls.add({name, OWNER, Wrapper::safe, std::move(fn)}); };
  add("details_get", [](Bridge&, const Args& a) {
    a.at_most(0);
    return forms::details_get();
  });
  // The second argument is optional; a default Record stands for it when it is left out.
  add("details_set", [](Bridge&, const Args& a) {
    a.at_most(2);
    return forms::details_set(a.at(0), a.has(1) ? a.at(1) : Record());
  });
  add("details_clear", [](Bridge&, const Args& a) {
    a.at_most(0);
    return forms::details_clear();
  });
  add("fill_plan", &forms::fill_plan);
  add("fill_apply", &forms::fill_apply);
  add("pii_scan", &forms::pii_scan);
  add("pii_redact", &forms::pii_redact);
}

}  // namespace oz
