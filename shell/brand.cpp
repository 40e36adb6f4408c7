/*
 * Fills a Brand from its built-in defaults and whatever usable strings brand.json holds, so a
 * missing or unreadable file still gives a complete set of values. brand() loads on first use and
 * hands out that same object afterwards.
 */
#include "shell/brand.h"

#include "shell/places.h"
#include "shell/util/files.h"
#include "shell/util/record.h"

namespace oz {

namespace {

Brand load_brand() {
  Brand b;
  Record file;
  try {
    file = Record::parse(read_file(program_dir() / "brand.json"), nullptr, false);
  } catch (const std::exception&) {
    return b;
  }
  if (!file.is_object()) return b;
  auto take = [&](const char* key, std::string& into) {
    if (file.contains(key) && file[key].is_string()) into = file[key].get<std::string>();
  };
  take("name", b.name);
  take("ai_name", b.ai_name);
  take("version", b.version);
  take("tagline", b.tagline);
  take("publisher", b.publisher);
  take("update_url", b.update_url);
  if (b.update_url.rfind("https://", 0) != 0) b.update_url.clear();
  return b;
}

}  // namespace

const Brand& brand() {
  static const Brand loaded = load_brand();
  return loaded;
}

}  // namespace oz
