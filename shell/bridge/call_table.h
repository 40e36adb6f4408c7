// The page calls by name: every call the page can make, registered by its owner part.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/args.h"
#include "base/record.h"

namespace oz {

class Bridge;

// The feature parts in lookup order, after the core's own calls.
inline constexpr std::array<const char*, 17> CALL_OWNERS = {
    "core",      "KeptMixin", "ExtractMixin", "TranslateMixin", "EditMixin", "SignMixin",
    "ShareMixin", "AiMixin",  "FillMixin",    "TaskMixin",      "MoreMixin", "ScanMixin",
    "ReadMixin", "NotesMixin", "PicturesMixin", "OpenMixin",    "ScanWordsMixin"};

enum class Wrapper {
  safe,  // the never-fail wrapper of page calls
  own,   // the call wraps itself (task calls) or is one the application calls itself
};

using CallFn = std::function<Record(Bridge&, const Args&)>;

struct PageCall {
  std::string name;
  std::string owner;
  Wrapper wrapper = Wrapper::safe;
  CallFn fn;
};

class CallTable {
 public:
  // Refuses names that start with "_", "tab_call" itself and a name registered twice.
  void add(PageCall call);
  const PageCall* find(std::string_view name) const;
  std::vector<const PageCall*> all() const;

 private:
  std::map<std::string, PageCall, std::less<>> calls_;
};

}  // namespace oz
