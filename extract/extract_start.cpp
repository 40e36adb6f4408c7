/*
 * Gathers what the page shows before a job and then starts one on the open document.
 * extract_options answers with the templates, the tables seen and, when a target resolves, an
 * estimate for each template; AI being off or unavailable becomes a note there. extract_start
 * looks at the texts, pictures and target afresh, throws where nothing can run, and fills a setup
 * with callbacks that run after it has returned. Those callbacks therefore hold copies or shared
 * pointers, not references to its locals.
 */
#include "extract/extract_start.h"

#include <algorithm>

#include "ai/ai_settings.h"
#include "ai/docprep/doc_prep.h"
#include "ai/relay.h"
#include "ai/rules.h"
#include "base/errors.h"
#include "extract/checks.h"
#include "extract/extract_run.h"
#include "extract/extract_target.h"
#include "extract/found_tables.h"
#include "extract/part_request.h"
#include "extract/plan.h"
#include "extract/second_look.h"
#include "extract/template_kind.h"
#include "extract/templates.h"
#include "shell/bridge/bridge.h"

namespace oz::extract {

namespace {

// Counts pages that look tabular, not pages from the start: the search goes on through the
// document until it has 60 of them. Tables on later pages are missing from the counts shown and
// from the tables the results are checked against.
constexpr size_t kFinderPages = 60;
// Used when there is no relay config, or its usd_to_gbp is missing or not a number.
constexpr double kGbpPerUsd = 0.79;
constexpr const char* AI_OFF_NOTE = "Turn on the AI assistant in Settings to pull out statements, invoices and payslips.";
constexpr const char* AI_OFF = "The AI assistant is switched off. Turn it on in Settings.";
constexpr const char* NOTHING_TO_READ = "This document has no text or pictures of text to read.";

// A template's answer with no value and no row: nothing to show as a result.
bool holds_nothing(const ExtractResult& r) {
  // One row is enough, even with empty cells.
  if (!r.rows.empty()) return false;
  // A missing, null or "" value counts as nothing; a 0, a false or a string of blanks counts as a
  // value.
  for (const Record& f : r.fields)
    if (f.is_object() && f.contains("value") && !(f["value"].is_string() && f["value"].get<std::string>().empty()) &&
        !f["value"].is_null())
      return false;
  return true;
}

std::vector<FoundTable> tables_seen(Bridge& bridge) { return first_tabular_tables(bridge, kFinderPages).tables; }

size_t row_count(const std::vector<FoundTable>& tables) {
  size_t rows = 0;
  for (const FoundTable& t : tables) rows += t.rows.size();
  return rows;
}

// Made-up labels, so that the user's own template can be estimated before any field has been
// typed.
Record own_fields(bool list) {
  return {{"labels", {"Field 1", "Field 2", "Field 3"}}, {"list", list}, {"one", list ? "row" : ""}};
}

// Keyed by template id, with "own" and "own_list" for the two shapes of the user's own fields.
// Each template gets its own plan, because the split into parts depends on it.
Record estimates(const std::vector<std::string>& texts, const std::set<int>& pictures, bool sees,
                 const std::optional<Record>& prices, double rate) {
  Record out = Record::object();
  auto add = [&](const std::string& id, const Record& t) {
    out[id] = estimate(plan_parts(texts, pictures, t), texts, pictures, sees, t, prices, rate);
  };
  add("all", template_for("all"));
  for (const Record& t : built_in_templates()) add(t["id"].get<std::string>(), t);
  add("own", template_for("own", own_fields(false)));
  add("own_list", template_for("own", own_fields(true)));
  return out;
}

// Looks up the model that extract_target settled on, so t must come from there. No relay, no price
// table or an unlisted model gives none.
std::optional<Record> prices_for(const ai::AiTarget& t) {
  if (!t.relay_config) return std::nullopt;
  auto prices = t.relay_config->find("prices");
  if (prices == t.relay_config->end() || !prices->is_object() || !prices->contains(t.model)) return std::nullopt;
  return (*prices)[t.model];
}

double rate_of(const ai::AiTarget& t) {
  if (!t.relay_config) return kGbpPerUsd;
  auto rate = t.relay_config->find("usd_to_gbp");
  return rate != t.relay_config->end() && rate->is_number() ? rate->get<double>() : kGbpPerUsd;
}

// The tables over the job's pages, while the document still has the texts the job sent.
MissedCheck missed_check(Bridge& bridge, std::vector<std::string> texts, std::set<int> pictures) {
  MissedCheck check;
  check.texts = std::move(texts);
  check.pictures = std::move(pictures);
  // The capture copies check.texts, so the texts must be moved in before this line. The bridge is
  // held by reference and must outlive the check.
  check.tables = [&bridge, sent = check.texts](const std::vector<int>& pages) -> std::optional<std::vector<FoundTable>> {
    try {
      // None means the tables can't be compared with what was sent; an empty list would mean that
      // the pages have no tables.
      if (ai::document_texts(bridge).texts != sent) return std::nullopt;
      return finder_tables(bridge, pages);
    } catch (const std::exception&) {
      return std::nullopt;  // closed meanwhile: as changed
    }
  };
  return check;
}

}  // namespace

Record extract_options(Bridge& bridge) {
  // Read before the AI settings, because the tables and the page count are shown with AI off too.
  ai::PageTexts page_texts = ai::document_texts(bridge);
  std::vector<FoundTable> tables = tables_seen(bridge);
  Record templates = Record::array();
  for (const Record& t : built_in_templates()) templates.push_back({{"id", t["id"]}, {"label", t["label"]}, {"about", t["about"]}});
  // The answer for AI off or unavailable, which both early returns give with ai_note added. The
  // keys model, local and relay exist only once a target was resolved.
  Record out = {{"templates", templates},
                {"all", {{"id", "all"}, {"label", all_section()["label"]}, {"about", all_section()["about"]}}},
                {"tables", tables.size()},
                {"table_rows", row_count(tables)},
                {"page_count", page_texts.texts.size()},
                {"ai", false},
                {"provider", ""},
                {"estimates", Record::object()},
                {"month", nullptr},
                {"consent", false}};
  Record cfg = ai::ai_cfg();
  if (cfg.value("enabled", false) != true) {
    out["ai_note"] = AI_OFF_NOTE;
    return out;
  }
  std::set<int> pictures;
  JobTarget job;
  // Only a UserError becomes a note; other exceptions go on to the caller.
  try {
    pictures = ai::picture_pages(bridge, page_texts.texts);
    job = extract_target(!pictures.empty());
  } catch (const UserError& e) {
    out["ai_note"] = e.what();
    return out;
  }
  const ai::AiTarget& t = job.target;
  out["estimates"] = estimates(page_texts.texts, pictures, sees_pictures(t, !pictures.empty()), prices_for(t), rate_of(t));
  out["ai"] = true;
  out["provider"] = ai::short_name(t.provider, t.base);
  out["model"] = t.model;
  out["consent"] = job.cfg["consent"].value(t.provider, false);
  out["local"] = t.provider == "ollama";
  out["relay"] = t.preset && t.preset->kind == "relay";
  if (t.relay_config && t.relay_config->contains("month")) out["month"] = (*t.relay_config)["month"];
  return out;
}

Record extract_start(Bridge& bridge, const std::shared_ptr<ExtractJobs>& jobs, const Record& id, const Record& own) {
  // Checked here as well, since the setting may have changed after the options were shown.
  if (ai::ai_cfg().value("enabled", false) != true) throw UserError(AI_OFF);
  Record template_ = template_for(id.is_string() ? id.get<std::string>() : "", own.is_null() ? Record() : own);
  ai::PageTexts page_texts = ai::document_texts(bridge);
  std::set<int> pictures = ai::picture_pages(bridge, page_texts.texts);
  // A page of only blanks, line breaks and form feeds has no text; a single other character on one
  // page is enough.
  bool any_text = std::any_of(page_texts.texts.begin(), page_texts.texts.end(), [](const std::string& t) {
    return t.find_first_not_of(" \t\r\n\f") != std::string::npos;
  });
  if (!any_text && pictures.empty()) throw UserError(NOTHING_TO_READ);
  // Resolved before the consent is stored, so a target that throws leaves the settings as they
  // were.
  JobTarget job = extract_target(!pictures.empty());
  const ai::AiTarget& t = job.target;
  // The page names the service, the model and what goes before Start, as Ask does.
  if (!job.cfg["consent"].value(t.provider, false))
    ai::ai_update([&](Record& c) { c["consent"][t.provider] = true; });

  bool see = sees_pictures(t, !pictures.empty());
  std::vector<ai::Unit> parts = plan_parts(page_texts.texts, pictures, template_);
  std::string who = ai::short_name(t.provider, t.base);
  // Taken before the job starts and copied into finish, so the answers are checked against the
  // tables as they stood now, even if the document is edited meanwhile.
  std::vector<FoundTable> found = tables_seen(bridge);
  Record found_results = table_results(found);
  // One request object serves all parts. The shared pointer in ask keeps it alive after this
  // function returns.
  auto request = std::make_shared<PartRequest>(template_, t, who, see, pictures, page_texts.texts, page_texts.name,
                                               PageSource::of(bridge));
  auto check = std::make_shared<const MissedCheck>(missed_check(bridge, page_texts.texts, pictures));

  ExtractJobSetup setup;
  setup.template_ = template_;
  setup.waves = waves(parts, is_all(template_));
  setup.workers = ai::at_once(t.provider, t.base, at_once());
  setup.provider = t.provider;
  setup.who = who;
  setup.model = t.model;
  // Captures only the flag, because t refers to a local that is gone when this runs. Only the
  // model is taken from the new target; the provider and its name stay as set above.
  setup.resolve = [has_pictures = !pictures.empty()] { return extract_target(has_pictures, true).target.model; };
  setup.ask = [request](const PartAsk& part) { return request->ask(part); };
  // The "all" template gets both the second look and the missed figures check, a bank statement
  // only the check, and other templates neither.
  if (is_all(template_)) setup.second_look = second_look(check);
  if (is_all(template_) || template_.value("id", "") == "bank_statement") setup.missed = check;
  // finish becomes a member of setup, which is moved away below, so it gets a small setup of its
  // own with what the joining needs instead of a reference to that one.
  ExtractJobSetup joining;
  joining.template_ = template_;
  joining.who = who;
  joining.model = t.model;
  setup.finish = [found_results, joining](const std::vector<Record>& answers, const Record& doubts) {
    std::vector<ExtractResult> results = joined_results(joining, answers, doubts);
    if (results.empty()) throw UserError(joining.who + " found no tables or values to pull out of this document.");
    // With one chosen template, a result can come back with its fields all empty, so an empty list
    // is not the only sign that nothing was found. Such a result ends the job with an error, not a
    // blank table.
    if (!is_all(joining.template_) && holds_nothing(results.front()))
      throw UserError(joining.who + " found none of these values in the document.");
    for (ExtractResult& r : results)
      r.checks = checks(r.template_, {{"fields", r.fields}, {"rows", r.rows}}, found_results);
    return results;
  };
  // setup is given away here; the answer below reads only locals that stay valid.
  std::string job_id = start_extract_job(bridge, jobs, std::move(setup));
  return {{"job", job_id}, {"parts", parts.size()}, {"provider", who}, {"model", t.model}};
}

}  // namespace oz::extract
