/*
 * Hands a file to the person's mail program as an attachment, or helps them attach it by hand.
 * email_file tries xdg-email when the default mail program works with it; if that fails, fallback
 * copies the file to the clipboard, shows its folder and opens a blank message. A failure after
 * the wait comes through late_fallback, when the caller already has its answer, so a toast tells
 * the outcome. The callable from email_file_call owns the Mailer, and late work holds it weakly.
 */
#include "forms/share_email.h"

#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "base/errors.h"
#include "base/log.h"
#include "base/path_args.h"
#include "base/text.h"
#include "platform/clipboard.h"
#include "platform/gtk_thread.h"
#include "platform/mail_handoff.h"
#include "platform/session_program.h"
#include "shell/bridge/bridge.h"
#include "shell/docs/document_calls.h"
#include "shell/files/open_external.h"
#include "tools/child_process.h"
#include "tools/finders.h"

namespace oz::forms {

namespace fs = std::filesystem;

namespace {

constexpr const char* SAVE_FIRST = "Save the document first, then email it.";

// What a late fall-back needs; it goes with the bridge's call table, so a fall-back that
// comes after the bridge has gone finds nothing to tell.
struct Mailer {
  Bridge* bridge = nullptr;
  MailSetup setup;
};

bool gtk_copy_files(const std::vector<fs::path>& files) {
  std::optional<platform::MainQueue> queue = platform::gtk_queue();
  return queue && platform::copy_files_to_clipboard(*queue, files);
}

void on_gtk_thread(std::function<void()> fn) {
  std::optional<platform::MainQueue> queue = platform::gtk_queue();
  // Without a queue, or when the queue won't take the work, fn runs at once on the calling thread,
  // so it isn't lost.
  if (!queue || !queue->post(fn)) fn();
}

// The mail program the desktop names for mailto: addresses, when it names one.
std::optional<MailProgram> mail_program() {
  std::optional<fs::path> query = find_program({"xdg-mime"});
  if (!query) return std::nullopt;
  try {
    ProgramResult found = run_program({query->string(), "query", "default", "x-scheme-handler/mailto"}, 10);
    // Only the first line counts; without a line break, find gives npos and substr takes the whole
    // output.
    std::string id = trimmed(found.out.substr(0, found.out.find('\n')));
    if (found.exit_code != 0 || id.empty()) return std::nullopt;
    return desktop_entry(id, xdg_data_dirs());
  } catch (const std::exception& e) {
    log().info(std::string("couldn't find the default mail app: ") + e.what());
    return std::nullopt;
  }
}

struct ToSend {
  fs::path file;
  bool own = false;  // the open document's own file, not a copy made to send
};

bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code error;
  // Compares the files themselves, so two different paths to one file match; a failed look-up
  // answers false.
  return fs::equivalent(a, b, error);
}

ToSend file_to_send(Bridge& bridge, const Args& args) {
  std::optional<fs::path> file, own;
  {
    auto held = bridge.lock();
    Tab& tab = bridge.tab();
    if (tab.model) own = on_disk(tab);
  }
  // A path given by the caller wins over the open document's file. With neither, or with a path
  // that isn't a regular file, the person is told to save first.
  file = args.has(0) ? std::optional<fs::path>(path_arg(args, 0)) : own;
  std::error_code error;
  if (!file || !file->is_absolute() || !fs::is_regular_file(*file, error)) throw UserError(SAVE_FIRST);
  return {*file, own && same_file(*own, *file)};
}

Record fallback(Mailer& mailer, const ToSend& send, bool notice, bool has_program) {
  const fs::path& file = send.file;
  const MailSetup& setup = mailer.setup;
  // The clipboard and the blank message are tried separately, so one failing still leaves the
  // other, and the sentence is built from what worked.
  bool copied = false;
  try {
    copied = setup.copy_files ? setup.copy_files({file}) : gtk_copy_files({file});
  } catch (const std::exception& e) {
    log().info(std::string("couldn't copy the file: ") + e.what());
  }
  bool opened = false;
  try {
    show_in_folder(file.string());
    if (has_program) {
      start_detached({"xdg-open", blank_message_address(file)});
      opened = true;
    }
  } catch (const std::exception& e) {
    log().info(std::string("couldn't open the blank message: ") + e.what());
  }
  std::string sentence = fallback_sentence(opened, copied, send.own ? "" : file.filename().string());
  // Only a late fall-back asks for the toast; otherwise the sentence goes back in the answer.
  if (notice && mailer.bridge && mailer.bridge->window()) mailer.bridge->window()->callback("toast", sentence);
  return {{"how", copied ? "clipboard" : "manual"}, {"status", sentence}, {"path", file.string()}};
}

// Later, when xdg-email gave up after the wait: the fall-back with a notice, on the GTK thread.
void late_fallback(const std::weak_ptr<Mailer>& weak, const ToSend& send, int status) {
  log().info("xdg-email ended with " + std::to_string(status));
  std::shared_ptr<Mailer> mailer = weak.lock();
  if (!mailer) return;
  // The weak pointer is locked again when the work runs, as the Mailer may go while the work waits
  // in the queue.
  auto run = [weak, send] {
    if (std::shared_ptr<Mailer> m = weak.lock()) fallback(*m, send, true, true);
  };
  if (mailer->setup.on_gtk_thread) mailer->setup.on_gtk_thread(run);
  else on_gtk_thread(run);
}

Record email_file(const std::shared_ptr<Mailer>& mailer, Bridge& bridge, const Args& args) {
  args.at_most(1);
  ToSend send = file_to_send(bridge, args);
  const fs::path& file = send.file;
  std::optional<MailProgram> program = mail_program();
  std::optional<fs::path> xdg_email = find_program({"xdg-email"});
  if (program && xdg_email && attaches_through_xdg_email(*program) && safe_to_hand_on(file)) {
    std::vector<std::string> argv = xdg_email_argv(file);
    argv[0] = xdg_email->string();
    std::weak_ptr<Mailer> weak = mailer;
    try {
      // A mail program that stays running has taken the file: it is left to run.
      std::optional<int> ended = platform::start_in_session(argv, mailer->setup.wait, [weak, send](int status) {
        if (status != 0) late_fallback(weak, send, status);
      });
      // No value means xdg-email was still running when the wait ended, which counts as handed
      // over, as does 0. Any other status goes on to the fall-back below.
      if (!ended || *ended == 0)
        return {{"how", "app"},
                {"status", "Opening a new email in " + program->name + " with " + file.filename().string() + " attached\u2026"}};
      log().info("xdg-email failed with " + std::to_string(*ended));
    } catch (const std::exception& e) {
      log().info(std::string("xdg-email failed: ") + e.what());
    }
  }
  return fallback(*mailer, send, false, program.has_value());
}

}  // namespace

CallFn email_file_call(Bridge& bridge, MailSetup setup) {
  auto mailer = std::make_shared<Mailer>();
  mailer->bridge = &bridge;
  mailer->setup = std::move(setup);
  // The callable holds the lasting shared pointer, so dropping the callable ends the Mailer and
  // late callbacks find nothing to lock.
  return [mailer](Bridge& bridge, const Args& args) { return email_file(mailer, bridge, args); };
}

}  // namespace oz::forms
