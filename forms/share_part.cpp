/*
 * Fills the bridge's call table with the sharing calls, under one owner name and one wrapper kind.
 */
#include "forms/bridge_share.h"
#include "forms/share_check.h"
#include "forms/share_copies.h"
#include "forms/share_email.h"
#include "forms/print_page.h"
#include "shell/bridge/bridge.h"

namespace oz {

namespace {
constexpr const char* SHARE_OWNER = "ShareMixin";
}

void add_share_part(Bridge& bridge) {
  CallTable& calls = bridge.calls();
  auto add = [&](const char* name, CallFn fn) { calls.add({name, SHARE_OWNER, Wrapper::safe, std::move(fn)}); };
  add("print_page", &forms::print_page);
  add("final_copy", &forms::final_copy);
  add("protect_copy", &forms::protect_copy);
  add("unprotect_copy", &forms::unprotect_copy);
  add("share_check", &forms::share_check);
  add("share_redacted_copy", &forms::share_redacted_copy);
  // The other six are plain functions; this one is built by a call that takes the bridge, with the
  // default MailSetup.
  add("email_file", forms::email_file_call(bridge));
}

}  // namespace oz
