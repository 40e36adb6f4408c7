// Every test of a binary built with this file reads the shipped instructions file.
#include <gtest/gtest.h>

#include "ai/prompts.h"
#include "tests/support/temp_dir.h"

namespace oz::test {
namespace {

struct ShippedPrompts : ::testing::Environment {
  void SetUp() override { ai::set_prompt_folders({source_dir() / "ai"}); }
};

const auto* const shipped_prompts = ::testing::AddGlobalTestEnvironment(new ShippedPrompts);

}  // namespace
}  // namespace oz::test
