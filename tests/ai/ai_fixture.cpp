#include "tests/ai/ai_fixture.h"

#include <cstdlib>

#include "ai/ai_calls.h"
#include "base/log.h"
#include "shell/files/places.h"
#include "tests/support/temp_dir.h"

namespace oz::test {

namespace fs = std::filesystem;

fs::path secrets_folder() {
  static TempDir dir("secrets");
  return dir.path() / "keys";
}

void AiTest::SetUp() {
  ai::set_prompt_folders({source_dir() / "ai"});
  setenv("KAVRIN_SECRETS_DIR", secrets_folder().c_str(), 1);
  fs::remove_all(config_dir());
  fs::create_directories(config_dir());
  fs::remove_all(secrets_folder());
  ai::clear_relay_cache();
  ai::set_claude_retry_waits({0, 0});
}

void AiTest::TearDown() {
  ai::set_relay_clock([] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  });
  ai::set_claude_retry_waits({0.5, 1.0});
}

Record AiTest::set(const Record& patch) {
  Record out = ai::ai_settings_set(patch);
  EXPECT_FALSE(out.contains("error")) << out.dump();
  return out;
}

void AiTest::use(const std::string& provider, const std::string& path, const std::string& key) {
  set({{"enabled", true}, {"provider", provider}, {"base_urls", {{provider, fake.url() + path}}}});
  if (!key.empty()) ai::ai_key_set(provider, key);
  fake.accept(key);
}

}  // namespace oz::test
