/*
 * Reads a property list with expat, whose callbacks fill one Reader through the user pointer. The
 * stack of open elements tells where the parser is, and a key is remembered until the next value
 * at its level closes. Broken XML or another root element gives none.
 */
#include "update/plist.h"

#include <expat.h>

#include <cstring>
#include <memory>
#include <vector>

#include "base/files.h"

namespace oz::update {

namespace {

struct ParserFree {
  void operator()(XML_Parser p) const { XML_ParserFree(p); }
};

struct Reader {
  std::vector<std::string> open;  // element names from the root
  std::string text;
  std::string key;
  bool has_key = false;
  bool is_plist = false;
  std::map<std::string, std::string> values;

  // Inside <plist><dict>: the top dictionary's own children sit at depth 3.
  bool in_top_dict() const { return open.size() == 3 && open[0] == "plist" && open[1] == "dict"; }
};

void on_start(void* user, const XML_Char* name, const XML_Char**) {
  auto* r = static_cast<Reader*>(user);
  r->open.emplace_back(name);
  if (r->open.size() == 1) r->is_plist = r->open[0] == "plist";
  // Dropping the text at each start and end leaves a key or string with only its own characters.
  r->text.clear();
}

void on_end(void* user, const XML_Char* name) {
  auto* r = static_cast<Reader*>(user);
  // The closing element is still on the stack here, so plist, dict, key makes 3. A key in a nested
  // dictionary is at depth 4 and is passed over.
  if (r->in_top_dict()) {
    if (std::strcmp(name, "key") == 0) {
      r->key = r->text;
      r->has_key = true;
    } else {
      if (r->has_key && std::strcmp(name, "string") == 0) r->values[r->key] = r->text;
      // Any value uses up the key, so after a key with an <integer> a later <string> isn't filed
      // under it. A repeated key keeps its last string.
      r->has_key = false;
    }
  }
  r->open.pop_back();
  r->text.clear();
}

// expat may deliver one text in several pieces, so they are appended.
void on_text(void* user, const XML_Char* s, int len) { static_cast<Reader*>(user)->text.append(s, size_t(len)); }

}  // namespace

std::optional<std::map<std::string, std::string>> read_plist_strings(const std::filesystem::path& file) {
  std::string bytes;
  try {
    bytes = read_file(file);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreate("UTF-8"));
  if (!parser) return std::nullopt;
  Reader reader;
  XML_SetUserData(parser.get(), &reader);
  XML_SetElementHandler(parser.get(), on_start, on_end);
  XML_SetCharacterDataHandler(parser.get(), on_text);
  // The final 1 marks the end of input, which makes a file cut off in the middle an error.
  if (XML_Parse(parser.get(), bytes.data(), int(bytes.size()), 1) != XML_STATUS_OK || !reader.is_plist)
    return std::nullopt;
  return reader.values;
}

}  // namespace oz::update
