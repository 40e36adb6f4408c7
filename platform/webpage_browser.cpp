/*
 * Loads one webpage in an offscreen WebKit view and prints it to a PDF. Each navigation that isn't
 * local is put to a worker as a numbered question and waits until answer() brings the verdict. A
 * finished load starts a short settling timer, then the print, and the result is published through
 * the shared outcome under its lock. Whatever the ending, it passes through finish(), and the view
 * is released from a later timer. The object's own fields have no lock, so its methods belong on
 * the GTK thread.
 */
#include "platform/webpage_browser.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <system_error>

namespace oz::platform {

namespace fs = std::filesystem;

namespace {

constexpr int VIEW_WIDTH = 1024;
constexpr int VIEW_HEIGHT = 1400;
constexpr guint SETTLE_MS = 1200;  // late layout and fonts after the load has finished
constexpr guint RELEASE_MS = 500;  // never free the view inside one of its own signals
constexpr double MARGIN_POINTS = 36;
constexpr const char* FILE_PRINTER = "Print to File";

// Addresses that never leave this process.
bool local_scheme(const std::string& url) {
  return url.rfind("about:", 0) == 0 || url.rfind("data:", 0) == 0 || url.rfind("blob:", 0) == 0;
}

std::string host_of(const std::string& url) {
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  // The host can be null even in an address that parses; both cases give an empty string.
  std::string host = uri && g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
  if (uri) g_uri_unref(uri);
  return host;
}

gboolean on_decide(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer self) {
  return static_cast<WebpageBrowser*>(self)->decide(decision, int(type));
}

void on_browser_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* browser = static_cast<WebpageBrowser*>(self);
  if (event == WEBKIT_LOAD_STARTED) browser->load_started();
  if (event == WEBKIT_LOAD_FINISHED) browser->load_finished();
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer self) {
  static_cast<WebpageBrowser*>(self)->load_failed(error);
  // TRUE stops WebKit from loading its own error page, which would finish like a normal page and
  // be printed.
  return TRUE;
}

void on_web_process_gone(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
  // A dead web process brings no error text, so the general sentence is used.
  static_cast<WebpageBrowser*>(self)->load_failed(nullptr);
}

// A view nobody sees asks nobody: dialogs, sign-ins, file choosers and the page's own print
// requests are answered at once (as cancelled) instead of showing GTK's windows.
gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
  if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM ||
      webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
    webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
  // TRUE means handled, so WebKit shows no dialog. A confirm question has been answered with no by
  // then.
  return TRUE;
}

gboolean on_authenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer) {
  webkit_authentication_request_cancel(request);
  return TRUE;
}

gboolean on_file_chooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer) {
  webkit_file_chooser_request_cancel(request);
  return TRUE;
}

gboolean on_page_print(WebKitWebView*, WebKitPrintOperation*, gpointer) { return TRUE; }

// The hidden view saves nothing anywhere, downloads included.
void on_download(WebKitWebContext*, WebKitDownload* download, gpointer) { webkit_download_cancel(download); }

gboolean on_settled(gpointer self) {
  static_cast<WebpageBrowser*>(self)->print();
  return G_SOURCE_REMOVE;
}

void on_print_failed(WebKitPrintOperation*, GError* error, gpointer self) {
  static_cast<WebpageBrowser*>(self)->print_failed(error);
}

void on_print_finished(WebKitPrintOperation*, gpointer self) { static_cast<WebpageBrowser*>(self)->print_finished(); }

// A4 upright with 36 points, half an inch, on each side. The caller owns the result.
GtkPageSetup* a4_page_setup() {
  GtkPageSetup* setup = gtk_page_setup_new();
  GtkPaperSize* a4 = gtk_paper_size_new(GTK_PAPER_NAME_A4);
  gtk_page_setup_set_paper_size(setup, a4);
  gtk_paper_size_free(a4);
  gtk_page_setup_set_orientation(setup, GTK_PAGE_ORIENTATION_PORTRAIT);
  gtk_page_setup_set_top_margin(setup, MARGIN_POINTS, GTK_UNIT_POINTS);
  gtk_page_setup_set_bottom_margin(setup, MARGIN_POINTS, GTK_UNIT_POINTS);
  gtk_page_setup_set_left_margin(setup, MARGIN_POINTS, GTK_UNIT_POINTS);
  gtk_page_setup_set_right_margin(setup, MARGIN_POINTS, GTK_UNIT_POINTS);
  return setup;
}

GtkPrintSettings* pdf_file_settings(const fs::path& file) {
  GtkPrintSettings* settings = gtk_print_settings_new();
  gtk_print_settings_set_printer(settings, FILE_PRINTER);
  // GTK takes the output as a URI rather than a path. The settings keep a copy, so the string can
  // be freed.
  gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
  g_free(uri);
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  return settings;
}

}  // namespace

std::string load_message(const std::string& reason) {
  // Trims closing dots and spaces so the sentence ends in one full stop: "Timed out.. " gives "The
  // webpage couldn't be loaded: Timed out." A reason that is empty or only dots gets the general
  // sentence.
  size_t end = reason.find_last_not_of(". ");
  if (end == std::string::npos) return "The webpage couldn't be loaded.";
  return "The webpage couldn't be loaded: " + reason.substr(0, end + 1) + ".";
}

WebpageBrowser::WebpageBrowser(std::string url, fs::path out, std::string proxy_url)
    : url_(std::move(url)), proxy_url_(std::move(proxy_url)), out_(std::move(out)), outcome_(std::make_shared<WebpageOutcome>()) {
  // The name is appended, so page.pdf becomes page.pdf.part in the same folder, where a rename
  // needs no copying.
  part_ = out_;
  part_ += ".part";
}

void WebpageBrowser::start() {
  // The object owns itself from here until release(), because the signal handlers and the settling
  // timer hold only a raw `this`. It must already be held by a shared_ptr.
  self_ = shared_from_this();
  context_ = webkit_web_context_new_ephemeral();
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // No host is left out of the proxy, this computer's own names included.
  WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new(proxy_url_.c_str(), nullptr);
  webkit_website_data_manager_set_network_proxy_settings(webkit_web_context_get_website_data_manager(context_),
                                                         WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
  webkit_network_proxy_settings_free(proxy);
  g_signal_connect(context_, "download-started", G_CALLBACK(on_download), this);
  view_ = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context_));
  webkit_web_view_set_is_muted(view_, TRUE);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_browser_load_changed), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_gone), this);
  g_signal_connect(view_, "script-dialog", G_CALLBACK(on_script_dialog), this);
  g_signal_connect(view_, "authenticate", G_CALLBACK(on_authenticate), this);
  g_signal_connect(view_, "run-file-chooser", G_CALLBACK(on_file_chooser), this);
  g_signal_connect(view_, "print", G_CALLBACK(on_page_print), this);
  window_ = gtk_offscreen_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window_), VIEW_WIDTH, VIEW_HEIGHT);
  gtk_widget_set_size_request(GTK_WIDGET(view_), VIEW_WIDTH, VIEW_HEIGHT);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show_all(window_);
  // Loading begins last, when the proxy is set and every handler is connected.
  webkit_web_view_load_uri(view_, url_.c_str());
}

bool WebpageBrowser::decide(WebKitPolicyDecision* decision, int type) {
  // After the end nothing more may load, although the view still exists until its release.
  if (finished_) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  switch (WebKitPolicyDecisionType(type)) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      std::string url = uri ? uri : "";
      // Addresses with a local scheme are decided at once; others, an empty one included, go to
      // the worker.
      if (local_scheme(url))
        webkit_policy_decision_use(decision);
      else
        ask(decision, url);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);  // the hidden view opens no windows
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (webkit_response_policy_decision_is_mime_type_supported(response))
        webkit_policy_decision_use(decision);
      else
        webkit_policy_decision_ignore(decision);  // what can't be shown would be a download
      return TRUE;
    }
  }
  // FALSE leaves other kinds of decision to WebKit.
  return FALSE;
}

// The worker answers, so a slow check never holds up the GTK thread.
void WebpageBrowser::ask(WebKitPolicyDecision* decision, const std::string& url) {
  int id = next_ask_++;
  // The extra reference lets the decision be settled after the signal has returned. It is stored
  // before the question is published, so an answer finds it waiting.
  waiting_[id] = {WEBKIT_POLICY_DECISION(g_object_ref(decision)), url};
  std::lock_guard lock(outcome_->mu);
  outcome_->asks.push_back({id, url});
  outcome_->changed.notify_all();
}

void WebpageBrowser::answer(int ask, bool allowed) {
  auto it = waiting_.find(ask);
  // An id that was already answered, or cleared by release(), is ignored.
  if (it == waiting_.end()) return;
  Waiting waiting = std::move(it->second);
  // Taken out before finish() can run, so release() won't settle or unref the same decision again.
  waiting_.erase(it);
  WebKitPolicyDecision* decision = waiting.decision;
  if (allowed && !finished_) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
    if (!finished_) {
      {
        std::lock_guard lock(outcome_->mu);
        // A refusal ends the whole job and is reported by host, with no error sentence. It is set
        // before finish() marks the outcome done.
        outcome_->refused_host = host_of(waiting.url);
      }
      finish();
    }
  }
  g_object_unref(decision);
}

void WebpageBrowser::load_started() {
  // A page that moves on while settling must not be printed halfway. If the load ends at 0 s and
  // another starts at 0.5 s and ends at 2 s, the print starts at 3.2 s.
  if (settle_timer_) g_source_remove(settle_timer_);
  settle_timer_ = 0;
}

void WebpageBrowser::load_finished() {
  // One timer at a time, and none once the print has begun.
  if (finished_ || printing_ || settle_timer_) return;
  settle_timer_ = g_timeout_add(SETTLE_MS, on_settled, this);
}

void WebpageBrowser::load_failed(const GError* error) {
  // A load cut short by the next navigation isn't a failure of the job.
  if (error && g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return;
  // An empty reason makes load_message() give its general sentence.
  fail(load_message(error && error->message ? error->message : ""));
}

void WebpageBrowser::print() {
  // The timer that led here ends when its callback returns, so its id must not be removed again
  // later.
  settle_timer_ = 0;
  if (finished_ || printing_) return;
  if (const char* title = webkit_web_view_get_title(view_)) {
    std::lock_guard lock(outcome_->mu);
    outcome_->title = title;
  }
  std::error_code ignored;
  // A leftover from an earlier run would make print_finished() take an old file for a new one.
  fs::remove(part_, ignored);
  printing_ = webkit_print_operation_new(view_);
  GtkPrintSettings* settings = pdf_file_settings(part_);
  GtkPageSetup* setup = a4_page_setup();
  webkit_print_operation_set_print_settings(printing_, settings);
  webkit_print_operation_set_page_setup(printing_, setup);
  // The print operation holds its own references to both.
  g_object_unref(settings);
  g_object_unref(setup);
  g_signal_connect(printing_, "failed", G_CALLBACK(on_print_failed), this);
  g_signal_connect(printing_, "finished", G_CALLBACK(on_print_finished), this);
  webkit_print_operation_print(printing_);
}

void WebpageBrowser::print_failed(const GError* error) {
  // WebKit sends "finished" after "failed" too. The flag keeps print_finished() from renaming a
  // broken file, and the operation is left for that method to free.
  print_failed_ = true;
  fail(std::string("The webpage couldn't be printed to a PDF (") + (error ? error->message : "no reason given") + ").");
}

// The file takes its name only when whole, so a job given up never leaves one behind.
void WebpageBrowser::print_finished() {
  std::error_code error;
  if (!finished_ && !print_failed_) {
    // A print can report its end without having written a file, which counts as a failure.
    if (fs::exists(part_, error))
      fs::rename(part_, out_, error);
    else
      error = std::make_error_code(std::errc::no_such_file_or_directory);
    if (error)
      fail("The webpage couldn't be printed to a PDF.");
    else
      finish();
  }
  // After a successful rename there is nothing left to remove; after a failed or cancelled job
  // this deletes the partial file.
  fs::remove(part_, error);
  g_signal_handlers_disconnect_by_data(printing_, this);
  g_object_unref(printing_);
  printing_ = nullptr;
  // The call made by finish() did nothing while `printing_` was set, so the release is asked for
  // again here.
  release_later();
}

void WebpageBrowser::cancel() {
  // Stopping may report a cancelled load, which load_failed() passes over, so "Stopped." remains
  // the reason.
  if (view_) webkit_web_view_stop_loading(view_);
  fail("Stopped.");
}

void WebpageBrowser::fail(const std::string& sentence) {
  // The first ending wins: a late failure can't overwrite the outcome of a job already done.
  if (finished_) return;
  {
    std::lock_guard lock(outcome_->mu);
    outcome_->error = sentence;
  }
  // Called after the lock's block has ended, because finish() takes the same lock.
  finish();
}

void WebpageBrowser::finish() {
  if (finished_) return;
  finished_ = true;
  {
    std::lock_guard lock(outcome_->mu);
    // Set after the title, error or refused host, so a reader that sees `done` under the lock sees
    // those as well.
    outcome_->done = true;
    outcome_->changed.notify_all();
  }
  release_later();
}

// A print under way keeps its view until it ends.
void WebpageBrowser::release_later() {
  if (printing_ || !view_) return;
  // The timer carries its own shared_ptr, which its destroy function deletes. If two timers are
  // set, the second release() finds no view and returns.
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, RELEASE_MS,
      [](gpointer kept) -> gboolean {
        if (auto& browser = *static_cast<std::shared_ptr<WebpageBrowser>*>(kept)) browser->release();
        return G_SOURCE_REMOVE;
      },
      new std::shared_ptr<WebpageBrowser>(self_),
      [](gpointer kept) { delete static_cast<std::shared_ptr<WebpageBrowser>*>(kept); });
}

void WebpageBrowser::release() {
  if (!view_) return;
  // Moving the self-reference into a local breaks the cycle while keeping the object alive to the
  // end of this method.
  std::shared_ptr<WebpageBrowser> keep = std::move(self_);
  if (settle_timer_) g_source_remove(settle_timer_);
  settle_timer_ = 0;
  // Questions still open are refused, and the references taken in ask() are given back.
  for (auto& [id, waiting] : waiting_) {
    webkit_policy_decision_ignore(waiting.decision);
    g_object_unref(waiting.decision);
  }
  waiting_.clear();
  webkit_web_view_stop_loading(view_);
  // Handlers go before the window does, so destroying the view can't call back into this object.
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(context_, this);
  gtk_widget_destroy(window_);  // and the view with it
  g_object_unref(context_);
  // Null pointers mark the object as released for cancel(), release_later() and release().
  window_ = nullptr;
  view_ = nullptr;
  context_ = nullptr;
}

}  // namespace oz::platform
