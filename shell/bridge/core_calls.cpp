/*
 * Registers the core's calls as small lambdas that check the argument count and pass on to the
 * bridge or the document code.
 */
#include "shell/bridge/core_calls.h"

#include "shell/bridge/bridge.h"
#include "shell/docs/document_calls.h"
#include "shell/docs/document_info.h"
#include "shell/startup/startup_calls.h"

namespace oz {

void add_core_calls(CallTable& calls) {
  calls.add({"tabs", "core", Wrapper::safe, [](Bridge& b, const Args& a) {
               a.at_most(0);
               return b.tabs();
             }});
  calls.add({"tab_switch", "core", Wrapper::safe, [](Bridge& b, const Args& a) {
               a.at_most(1);
               return b.tab_switch(a.text(0));
             }});
  calls.add({"document_info", "core", Wrapper::safe, [](Bridge& b, const Args& a) {
               a.at_most(0);
               // Held until the record is built; tab_switch takes the same lock itself.
               auto held = b.lock();
               return document_info(b);
             }});
  // CallTable::add throws on a repeated name, so a clash among these groups stops the Bridge from
  // being constructed.
  add_open_calls(calls);
  add_save_calls(calls);
  add_page_calls(calls);
  add_startup_calls(calls);
}

}  // namespace oz
