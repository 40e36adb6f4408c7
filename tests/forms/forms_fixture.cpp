/*
 * Starts each forms test with no stored secrets, an empty settings folder and a fixed date, so
 * earlier tests and the real day don't affect it.
 */
#include "tests/forms/forms_fixture.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "forms/fill_values.h"
#include "shell/files/places.h"
#include "tests/support/temp_dir.h"

namespace oz::test {

namespace fs = std::filesystem;

// The static folder is made on the first call and kept until exit, so later calls return the same
// path.
fs::path forms_secrets() {
  static TempDir dir("secrets");
  return dir.path() / "keys";
}

std::string bytes_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// Only the settings folder is created again; the secrets folder is left absent.
void fresh_forms_store() {
  setenv("KAVRIN_SECRETS_DIR", forms_secrets().c_str(), 1);
  fs::remove_all(forms_secrets());
  fs::remove_all(config_dir());
  fs::create_directories(config_dir());
}

void FormsTest::SetUp() {
  fresh_forms_store();
  forms::set_today([] { return std::string("2026-03-04"); });
}

// Drops the fixed date, which would otherwise outlive the test.
void FormsTest::TearDown() { forms::set_today({}); }

}  // namespace oz::test
