/*
 * Resolves the AI service from the settings, then may swap in the relay's extract or scan model,
 * depending on whether the document has picture pages. sees_pictures needs the target after that
 * swap, since its answer depends on the model.
 */
#include "extract/extract_target.h"

#include "ai/relay.h"
#include "ai/rules.h"

namespace oz::extract {

namespace {

std::string text_in(const Record& config, const char* key) {
  auto it = config.find(key);
  return it != config.end() && it->is_string() ? it->get<std::string>() : "";
}

}  // namespace

JobTarget extract_target(bool has_picture_pages, bool force) {
  JobTarget out{ai::ai_cfg(), {}};
  out.target = ai::ai_target(out.cfg, std::nullopt, true, force);
  ai::AiTarget& t = out.target;
  if (!t.relay_config || !t.preset) return out;
  const Record& config = *t.relay_config;
  // With picture pages, an extract model that can't see them gives way to a scan model if one is
  // named. If the config then has pictures set to false, neither is taken and the model already
  // resolved stays.
  std::string extract = text_in(config, "extract_model"), scan = text_in(config, "scan_model");
  if (!extract.empty() &&
      (!has_picture_pages || ai::can_see_pictures(*t.preset, t.provider, extract) || scan.empty()))
    t.model = extract;
  else if (has_picture_pages && !scan.empty() && config.value("pictures", true) != false)
    t.model = scan;
  return out;
}

bool sees_pictures(const ai::AiTarget& target, bool has_picture_pages) {
  return has_picture_pages && target.preset && ai::can_see_pictures(*target.preset, target.provider, target.model) &&
         ai::relay_pictures_ok(*target.preset, target.base, target.key.value_or(""));
}

}  // namespace oz::extract
