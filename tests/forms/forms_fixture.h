// Shared set-up of the forms tests: the secrets folder of this test binary (the store is
// chosen once per run, as in the application), emptied before each test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/errors.h"
#include "base/record.h"

namespace oz::test {

std::filesystem::path forms_secrets();

// The file's bytes as they are on disk.
std::string bytes_of(const std::filesystem::path& file);

// Points the secret store at this binary's folder and empties it and the settings folder.
void fresh_forms_store();

class FormsTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// The sentence of a failed call, or "" when it did not fail with a UserError.
template <class F>
std::string refusal_of(F f) {
  try {
    f();
  } catch (const UserError& e) {
    return e.what();
  }
  return "";
}

}  // namespace oz::test
