// The editor window with a signing identity at hand, a time-stamp service on loopback named
// by the settings, and a script that walks the signing dialogs step by step.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/record.h"
#include "tests/desktop_editor/editor_window.h"
#include "tests/support/fake_tsa.h"

namespace oz::test {

// Made once for all the tests, its key file quick to open (quick_identity), then copied.
// 2048-bit, "Ann Lee", test_password(); years < 0 makes one that has expired.
std::filesystem::path prepared_pfx(int years = 5);
// The prepared identity as this test's own identity (the default pfx and cer).
void install_identity();

class SigningWindow : public EditorWindow {
 protected:
  void SetUp() override;

  // Runs the steps as the window's event loop turns: each {condition, script} waits for its
  // condition (a Tcl expression), then runs. Start it before the command that opens a dialog.
  void steps(const std::vector<std::pair<std::string, std::string>>& list);
  // What the steps noted with pe_test::note, in order.
  std::vector<std::string> notes();
  // The Tcl variables and log lines holding this text.
  std::string holders_of(const std::string& secret);

  // pdfsig -no-ocsp against an NSS database trusting our certificate, made once (certutil
  // would ask for the database's password on a terminal the second time).
  std::string pdfsig_of(const std::filesystem::path& pdf);

  std::unique_ptr<FakeTsa> tsa;

 private:
  std::filesystem::path nss_;
};

// A condition of steps: the dialog is up with no message box over it and `boxes` shown.
std::string idle(const std::string& dialog, size_t boxes);

size_t count_of(const std::string& text, const std::string& part);

// The PDF's objects as qpdf's JSON shows them, by "obj:N 0 R" and "trailer".
Record qpdf_objects(const std::filesystem::path& pdf);
// An object's value, following an indirect reference.
const Record& resolved(const Record& objects, const Record& value);

}  // namespace oz::test
