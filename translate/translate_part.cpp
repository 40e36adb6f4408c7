#include "translate/bridge_translate.h"

#include <algorithm>

#include "base/errors.h"
#include "shell/bridge/bridge.h"
#include "translate/languages.h"

namespace oz {

namespace {
constexpr const char* OWNER = "TranslateMixin";
}  // namespace

Record translate::language_answer(std::string_view typed) {
  try {
    return Record{{"language", language(typed).name}};
  } catch (const UserError& e) {
    Found found = find_languages(typed);
    if (found.names.size() > 3) found.names.resize(3);
    return Record{{"suggest", found.names}, {"message", e.what()}};
  }
}

void add_translate_part(Bridge& bridge) {
  CallTable& calls = bridge.calls();
  calls.add({"translate_language", OWNER, Wrapper::safe, [](Bridge&, const Args& a) {
               a.at_most(1);
               return translate::language_answer(a.has(0) ? a.text(0) : std::string());
             }});
}

}  // namespace oz
