// Shared set-up of the AI tests: the shipped instructions file, a fresh data folder, the secrets
// folder of this test binary (chosen once per run, as in the application) and the fake services.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ai/bridge_ai.h"
#include "ai/stream_types.h"
#include "base/record.h"
#include "tests/support/fake_ai.h"

namespace oz::test {

// The folder KAVRIN_SECRETS_DIR names for this binary.
std::filesystem::path secrets_folder();

class AiTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The settings file's "ai" section changed as the page would, failing the test on an error.
  Record set(const Record& patch);
  // Points a provider at the fake and saves its key.
  void use(const std::string& provider, const std::string& path, const std::string& key = "sk-test-key-1");

  fake_ai::Server fake{"127.0.0.2"};
};

// The sentence of a failed call, or "" when it did not fail with a UserError.
template <class F>
std::string sentence_of(F f) {
  try {
    f();
  } catch (const UserError& e) {
    return e.what();
  }
  return "";
}

// How a streaming call failed: its kind ("changed", "pictures", "format", "busy", "plain") and
// sentence, or kind "none".
struct StreamFailure {
  std::string kind = "none", sentence;
};
template <class F>
StreamFailure stream_failure(F f) {
  try {
    f();
  } catch (const ai::RelayModelChanged& e) {
    return {"changed", e.what()};
  } catch (const ai::PicturesRefused& e) {
    return {"pictures", e.what()};
  } catch (const ai::FormatRefused& e) {
    return {"format", e.what()};
  } catch (const ai::Busy& e) {
    return {"busy", e.what()};
  } catch (const UserError& e) {
    return {"plain", e.what()};
  }
  return {};
}

}  // namespace oz::test
