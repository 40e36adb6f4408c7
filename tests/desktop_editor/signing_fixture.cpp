/*
 * Prepares a signing identity and a local timestamp server for window tests, drives the signing
 * dialogs from Tcl, and reads back what was signed. SetUp loads the Tcl helpers and points the
 * settings at the fake server. A test then queues its steps before opening a dialog; they run from
 * the event loop while the dialog waits, and leave notes for the test to read afterwards. The
 * remaining functions inspect the resulting PDF through pdfsig and qpdf, or look for a secret left
 * in Tcl variables or the log.
 */
#include "tests/desktop_editor/signing_fixture.h"

#include <unistd.h>

#include "base/files.h"
#include "shell/files/places.h"
#include "shell/startup/settings.h"
#include "signing/identity.h"
#include "tests/signing/sign_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/tool_fixtures.h"

namespace oz::test {

namespace fs = std::filesystem;

namespace {

// Steps, notes and a search of every variable, in the window's own interpreter.
constexpr const char* kStepsScript = R"TCL(
namespace eval pe_test {
    variable notes {}
}
proc pe_test::note {what} {
    lappend pe_test::notes $what
}
proc pe_test::fill {entry text} {
    $entry delete 0 end
    $entry insert 0 $text
}
# A step that waits past the hang limit ends its dialog, so the test fails instead of hanging.
proc pe_test::steps {list {waited 0}} {
    if {![llength $list]} {
        return
    }
    lassign [lindex $list 0] condition script
    if {[uplevel #0 [list expr $condition]]} {
        uplevel #0 $script
        after 10 [list pe_test::steps [lrange $list 1 end]]
    } elseif {$waited > 12000} {
        pe_test::note "stuck at: $condition"
        pe_ui::signing_act cancel
    } else {
        after 10 [list pe_test::steps $list [incr waited]]
    }
}
proc pe_test::holders {secret} {
    set found {}
    set spaces [list ::]
    while {[llength $spaces]} {
        set ns [lindex $spaces 0]
        set spaces [lrange $spaces 1 end]
        lappend spaces {*}[namespace children $ns]
        foreach v [info vars ${ns}::*] {
            if {[array exists $v]} {
                set value [array get $v]
            } elseif {[info exists $v]} {
                set value [set $v]
            } else {
                continue
            }
            if {[string first $secret $value] >= 0} {
                lappend found $v
            }
        }
    }
    return $found
}
)TCL";

// Braces each item so that spaces survive: "a" and "b c" become "{a} {b c}". Nothing is escaped,
// so the braces within an item must balance.
std::string tcl_list_text(const std::vector<std::string>& items) {
  std::string text;
  for (const auto& item : items) text += (text.empty() ? "{" : " {") + item + "}";
  return text;
}

}  // namespace

fs::path prepared_pfx(int years) {
  fs::path folder = binary_dir() / "test-fixtures" / "identity";
  fs::create_directories(folder);
  fs::path pfx = folder / ("ann-lee-2048-" + std::to_string(years) + "y.pfx");
  // A file from an earlier run is returned as it is. Only the years are taken from the call into
  // the name, so changing another field below has no effect until the old file is gone.
  if (fs::exists(pfx)) return pfx;
  // Made under names of this process's own and moved into place, so tests side by side
  // never read half a file.
  NewCertificate wanted;
  wanted.name = "Ann Lee";
  wanted.email = "ann@example.org";
  wanted.password = test_password();
  wanted.key_bits = 2048;
  wanted.years = years;
  std::string own = "." + std::to_string(getpid());
  fs::path quick = quick_identity(wanted);
  fs::copy_file(quick, pfx.string() + own, fs::copy_options::overwrite_existing);
  write_bytes(pfx.string() + own + ".cer", certificate_der(quick, wanted.password));
  fs::path cer = pfx;
  // The .cer moves first because the .pfx is what the check above looks for: once the .pfx exists,
  // its certificate is in place too.
  fs::rename(pfx.string() + own + ".cer", cer.replace_extension(".cer"));
  fs::rename(pfx.string() + own, pfx);
  return pfx;
}

void install_identity() {
  fs::path pfx = prepared_pfx();
  ensure_config_dir();
  fs::copy_file(pfx, default_pfx(), fs::copy_options::overwrite_existing);
  fs::copy_file(fs::path(pfx).replace_extension(".cer"), default_cer(), fs::copy_options::overwrite_existing);
}

void SigningWindow::SetUp() {
  EditorWindow::SetUp();
  tcl(kStepsScript);
  // The server must exist before the settings are written, since its address is known only from
  // the running object.
  tsa = std::make_unique<FakeTsa>(dir / "tsa");
  std::string url = tsa->url();
  update_settings([&](Record& s) { s["tsa_urls"] = Record::array({url}); });
}

void SigningWindow::steps(const std::vector<std::pair<std::string, std::string>>& list) {
  std::vector<std::string> items;
  for (const auto& [condition, script] : list) items.push_back(tcl_list_text({condition, script}));
  // Only queues the list and returns, so call it before whatever opens the dialog. Each condition
  // is tried again every 10 ms; after some 12000 tries, about two minutes, the step is noted as
  // stuck and the dialog cancelled.
  call({"after", "idle", "pe_test::steps {" + tcl_list_text(items) + "}"});
}

std::vector<std::string> SigningWindow::notes() {
  std::vector<std::string> all;
  int n = std::stoi(tcl("llength $pe_test::notes"));
  // Fetched one by one through lindex, so a note with spaces or braces comes back whole.
  for (int i = 0; i < n; ++i) all.push_back(call({"lindex", tcl("set pe_test::notes"), std::to_string(i)}));
  return all;
}

// Gives the names of the variables holding the secret, with " log" added if the log file has it;
// an empty string means it was found in neither.
std::string SigningWindow::holders_of(const std::string& secret) {
  std::string found = call({"pe_test::holders", secret});
  if (fs::exists(log_file()) && read_file(log_file()).find(secret) != std::string::npos) found += " log";
  return found;
}

std::string idle(const std::string& dialog, size_t boxes) {
  // The count must match exactly, so a step can wait until a given number of message boxes has
  // been recorded and none is showing.
  return "[winfo exists " + dialog + "] && ![winfo exists .__tk__messagebox] && [llength $pe_test::boxes] == " +
         std::to_string(boxes);
}

std::string SigningWindow::pdfsig_of(const fs::path& pdf) {
  // Built on the first call and reused after it, so the certificate must be installed by then.
  if (nss_.empty()) nss_ = nss_db(dir.path(), default_cer());
  return pdfsig(pdf, nss_);
}

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  // Counts without overlap: "aa" is found twice in "aaaa". The part must not be empty, or the
  // position would never advance.
  for (size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) ++n;
  return n;
}

Record qpdf_objects(const fs::path& pdf) {
  Record json = Record::parse(output_of({"/usr/bin/qpdf", "--json=2", "--json-key=qpdf", pdf.string()}));
  // Version 2 of qpdf's JSON holds a pair here: a header, then the objects by key.
  return json["qpdf"][1];
}

const Record& resolved(const Record& objects, const Record& value) {
  if (value.is_string() && value.get<std::string>().ends_with(" R")) {
    // Follows one reference: "12 0 R" is looked up as "obj:12 0 R", and a stream gives its
    // dictionary. The result refers into the arguments, so they must outlive it.
    const Record& object = objects.at("obj:" + value.get<std::string>());
    return object.contains("value") ? object["value"] : object["stream"]["dict"];
  }
  return value;
}

}  // namespace oz::test
