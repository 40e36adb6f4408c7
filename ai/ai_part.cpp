/*
 * Puts the AI page calls into the bridge's call table: each lambda gives at_most its argument
 * limit, picks its arguments by position and hands them to the plain function of the same name,
 * whose Record goes back unchanged. The Ask panel's calls join the same table through
 * add_ask_calls.
 */
#include "ai/ai_calls.h"
#include "ai/ask/ask_calls.h"
#include "ai/bridge_ai.h"
#include "shell/bridge/bridge.h"

namespace oz {

namespace {
constexpr const char* OWNER = "AiMixin";
}

void add_ai_part(Bridge& bridge) {
  CallTable& calls = bridge.calls();
  // The entries added here differ only in name and function; owner and wrapper are fixed in this
  // one place.
  auto add = [&](const char* name, CallFn fn) { calls.add({name, OWNER, Wrapper::safe, std::move(fn)}); };
  add("ai_settings_get", [](Bridge&, const Args& a) {
    a.at_most(0);
    return ai::ai_settings_get();
  });
  add("ai_settings_set", [](Bridge&, const Args& a) {
    a.at_most(1);
    return ai::ai_settings_set(a.at(0));
  });
  add("ai_key_set", [](Bridge&, const Args& a) {
    a.at_most(2);
    return ai::ai_key_set(a.at(0), a.at(1));
  });
  add("ai_key_clear", [](Bridge&, const Args& a) {
    a.at_most(1);
    return ai::ai_key_clear(a.at(0));
  });
  add("ai_models", [](Bridge&, const Args& a) {
    a.at_most(1);
    return ai::ai_models(a.at(0));
  });
  add("ai_test", [](Bridge&, const Args& a) {
    a.at_most(1);
    return ai::ai_test(a.optional_text(0));
  });
  add("ai_join", [](Bridge&, const Args& a) {
    a.at_most(1);
    return ai::ai_join(a.at(0));
  });
  add("ai_relay_info", [](Bridge&, const Args& a) {
    a.at_most(0);
    return ai::ai_relay_info();
  });
  add("ai_open_key_page", [](Bridge&, const Args& a) {
    a.at_most(1);
    return ai::ai_open_key_page(a.at(0));
  });
  ai::add_ask_calls(bridge);
}

}  // namespace oz
