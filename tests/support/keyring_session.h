// Tests of the system keyring: a private session bus with an unlocked GNOME keyring, in which
// this test program runs again for the tests of one filter.
#pragma once

#include <filesystem>
#include <string>

namespace oz::test {

// Runs a shell command; answers its standard output (and its exit status, when asked).
std::string shell_output(const std::string& command, int* status = nullptr);

// Whether dbus-run-session, gnome-keyring-daemon and secret-tool are installed.
bool keyring_tools_present();

// Runs this program's tests matching `filter` with OZ_KEYRING_CHILD=1 in a fresh keyring
// session whose home is `home`; answers what they printed and their exit status.
// The bus starts no keyring by itself, so one stopped below stays stopped until started again.
std::string run_in_keyring_session(const std::string& filter, const std::filesystem::path& home, int* status);

// Inside that session: stops the keyring daemon (answers whether its name left the bus), and
// starts it again, unlocked, on the same stored keyrings.
bool stop_keyring();
bool start_keyring();
// Inside that session: starts the keyring without its password, so it comes up locked; and
// locks the running keyring's login collection through the Secret Service.
bool start_locked_keyring();
// Inside that session: starts the keyring on a folder holding no keyrings yet, so it has no
// default collection (and no prompt to make one).
bool start_bare_keyring();
bool lock_keyring();
// Inside that session: waits until the keyring started with it holds its name on the bus.
bool keyring_ready();

}  // namespace oz::test
