/*
 * Builds the translation panel's record in two stages. The first holds what needs no AI service,
 * with blank defaults for the rest; the second fills in the service's fields once AI is on and a
 * target is found. A return in between leaves the defaults standing, with "ai_note" saying why.
 */
#include "translate/translate_options.h"

#include "ai/docprep/doc_prep.h"
#include "ai/prompts.h"
#include "ai/rules.h"
#include "ai/utf8.h"
#include "base/errors.h"
#include "translate/estimate.h"
#include "translate/languages.h"
#include "translate/translate_target.h"

namespace oz::translate {

namespace {

Record names_of(const Record& list) {
  Record names = Record::array();
  for (const Record& entry : list) names.push_back(entry["name"]);
  return names;
}

// Per page, what translating it alone costs through the relay; null without its prices.
Record page_prices(const ai::AiTarget& target, const std::vector<int>& chars, const std::set<int>& pictures,
                   bool see) {
  // Each missing layer of the relay's configuration gives null instead of a list, so an unknown
  // price is never shown as zero.
  if (!target.relay_config) return Record();
  const Record& config = *target.relay_config;
  if (!config.contains("prices") || !config["prices"].contains(target.model)) return Record();
  const Record& prices = config["prices"][target.model];
  if (!prices.is_object() || !prices.contains("in") || !prices["in"].is_number()) return Record();
  // Without a numeric exchange rate in the configuration, the built-in default is used.
  double rate = config.contains("usd_to_gbp") && config["usd_to_gbp"].is_number()
                    ? config["usd_to_gbp"].get<double>()
                    : DEFAULT_USD_TO_GBP;
  // Each estimate covers a job of one page, so entry i belongs to page i and the list is as long
  // as chars.
  Record out = Record::array();
  for (int i = 0; i < static_cast<int>(chars.size()); ++i)
    out.push_back(estimate(chars, {i}, pictures, see, prices, rate)["gbp"]);
  return out;
}

}  // namespace

Record translate_options(Bridge& bridge) {
  ai::PageTexts prepared = ai::document_texts(bridge);
  const Record& section = ai::prompts().json["translate"];
  std::vector<int> chars;
  Record chars_record = Record::array();
  for (const std::string& text : prepared.texts) {
    chars.push_back(static_cast<int>(ai::utf8_length(text)));
    chars_record.push_back(chars.back());
  }
  // These keys are present in every answer. "model", "see", "relay" and "local" appear only once a
  // target is found, and "ai_note" only when none is.
  Record out{{"languages", names_of(section["languages"])},
             {"others", section.contains("other_languages") ? names_of(section["other_languages"]) : Record::array()},
             {"page_count", prepared.texts.size()},
             {"ai", false},
             {"provider", ""},
             {"month", Record()},
             {"chars", chars_record},
             {"pictures", Record::array()},
             {"page_gbp", Record()},
             {"consent", false}};
  Record cfg = ai::ai_cfg();
  // Returning here also spares the search for pages with pictures while AI is off.
  if (!cfg.value("enabled", false)) {
    out["ai_note"] = AI_OFF_NOTE;
    return out;
  }
  // The pictures are found before the target is chosen, as the choice depends on whether there are
  // any.
  std::set<int> pictures = ai::picture_pages(bridge, prepared.texts);
  ai::AiTarget target;
  try {
    target = translate_target(cfg, !pictures.empty());
  } catch (const UserError& e) {
    // Only a UserError becomes a note for the panel; other exceptions pass through to the caller.
    out["ai_note"] = e.what();
    return out;
  }
  bool see = pictures_seen(target, !pictures.empty());
  out["page_gbp"] = page_prices(target, chars, pictures, see);
  bool relay = target.preset && target.preset->kind == "relay";
  out["ai"] = true;
  out["provider"] = ai::short_name(target.provider, target.base);
  out["model"] = target.model;
  out["pictures"] = Record(std::vector<int>(pictures.begin(), pictures.end()));
  out["see"] = see;
  // Consent is kept per provider, and one with no entry counts as not consented.
  out["consent"] = cfg["consent"].value(target.provider, false);
  out["relay"] = relay;
  out["month"] = target.relay_config && target.relay_config->contains("month") ? (*target.relay_config)["month"]
                                                                                : Record();
  out["local"] = target.provider == "ollama";
  return out;
}

}  // namespace oz::translate
