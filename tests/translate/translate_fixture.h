// Translation jobs in tests: the open document, the fake services on 127.0.0.2, and jobs
// set up as translate_start sets them up, run on a thread of the test with a clock that skips.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/compose.h"
#include "shell/bridge/bridge.h"
#include "shell/bridge/tab.h"
#include "tests/ai/ai_fixture.h"
#include "tests/document/raw_pdf.h"
#include "tests/support/temp_dir.h"
#include "translate/bridge_translate.h"
#include "translate/translate_job.h"
#include "translate/translate_start.h"

namespace oz::test {

using fake_ai::Json;
using fake_ai::Route;
using translate::TranslateSetup;

// Pages of Helvetica lines, one string per page, lines split at "\n".
inline std::string pages_pdf(const std::vector<std::string>& pages) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::string kids;
  for (const std::string& text : pages) {
    std::string stream = "BT /F1 10 Tf 56 780 Td 13 TL\n";
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) stream += "(" + line + ") '\n";
    stream += "ET\n";
    size_t page = objects.size() + 1;
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents " +
                      std::to_string(page + 1) + " 0 R >>");
    objects.push_back("<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "endstream");
    kids += std::to_string(page) + " 0 R ";
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>";
  return raw_pdf(objects);
}

// About `chars` characters of plain words in lines, naming the page.
inline std::string words(int page, int chars) {
  std::string text = "Page " + std::to_string(page) + " begins here.";
  for (int i = 0; int(text.size()) < chars; ++i) text += (i % 12 == 11 ? "\n" : " ") + std::string("word") + std::to_string(i);
  return text + "\nPage " + std::to_string(page) + " ends here.";
}

// Sleeping moves time on at once, so busy pauses pass without waiting.
inline ai::JobClock skipping_clock() {
  auto now = std::make_shared<std::atomic<double>>(60.0 * 1000);
  auto read = [now] { return now->load(); };
  return {read, read, [now](double s) { *now = *now + s; }};
}

class TranslateRunTest : public AiTest {
 protected:
  void open(const std::vector<std::string>& pages, const std::string& file = "Letter.pdf") {
    write_bytes(dir / file, pages_pdf(pages));
    Record opened = call("open_file", Record::array({(dir / file).string()}));
    ASSERT_FALSE(opened.contains("error")) << opened.dump();
  }
  void turn_on() {
    use("openai", "/v1");
    set({{"models", {{"openai", "model-a"}}}});
  }
  Record call(const std::string& name, Record args = Record::array()) { return bridge->tab_call(nullptr, name, args); }
  TranslateSetup setup(Record pages, bool again = false, const std::string& language = "French") {
    TranslateSetup s = translate::translate_setup(*bridge, tables, pages, language, again);
    s.clock = skipping_clock();
    return s;
  }
  // Starts the job on a thread of the test; `finish` waits for it.
  std::string start(TranslateSetup s) {
    s.wrap = [](std::function<void()> f) { return f; };
    return translate::translate_start(std::move(s), [this](std::function<void()> body) {
             job_thread = std::thread(std::move(body));
           })["job"];
  }
  Record finish(const std::string& id) {
    job_thread.join();
    return tables->job(id)->status();
  }
  Record run(TranslateSetup s) { return finish(start(std::move(s))); }
  std::vector<fake_ai::Request> chats() const { return fake.requests(Route::chat); }
  std::string doc_key() {
    BridgeLock held = bridge->lock();
    return bridge->tab().doc_key.value_or("");
  }

  TempDir dir{"translate"};
  std::unique_ptr<Bridge> bridge = make_bridge();
  std::shared_ptr<translate::TranslateTables> tables = std::make_shared<translate::TranslateTables>();
  std::thread job_thread;
};

}  // namespace oz::test
