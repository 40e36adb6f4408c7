/*
 * Runs a GTK window around one WebKit view, serves the page's files through a custom URI scheme,
 * and carries messages, drops and close requests from the page to the application's handlers.
 * Signal callbacks get a raw pointer to one shared Gtk struct and work on the GTK thread; the
 * window's public commands and dialogs reach that struct through the queue, as do answers from
 * workers. The constructor connects everything, run() loads the page and blocks in the main loop,
 * and afterwards the queue is closed before the GTK objects are let go.
 */
#include "platform/web_window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>

#include "platform/gtk_thread.h"
#include "platform/page_files.h"
#include "base/files.h"

namespace oz::platform {

namespace fs = std::filesystem;

namespace {

constexpr const char* NO_SELECTION_CSS =
    "* { -webkit-user-select: none; user-select: none; }"
    " input, textarea, [contenteditable], [contenteditable] * { -webkit-user-select: text; user-select: text; }";

// Dropped files reach the application natively (the page's File objects carry no path);
// the page's own default, opening the file in place of the page, is stopped.
constexpr const char* DROP_SCRIPT =
    "(function () {"
    "  const stop = (e) => { e.preventDefault(); e.stopPropagation(); };"
    "  document.addEventListener('dragover', (e) => e.preventDefault());"
    "  document.addEventListener('drop', stop);"
    "})();";

std::string page_address() { return std::string(PAGE_ORIGIN) + "/"; }

bool starts_with(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

bool allowed_address(const std::string& uri) {
  return starts_with(uri, page_address()) || uri == "about:blank" || uri == "about:srcdoc";
}

std::vector<std::string> file_paths_from_uris(const std::vector<std::string>& uris) {
  std::vector<std::string> paths;
  for (const auto& uri : uris) {
    // Gives null for an address that isn't a usable file URI, such as an https link dragged from a
    // browser. Such entries are skipped, so the result can be shorter than the input.
    gchar* name = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
    if (!name) continue;
    if (*name) paths.emplace_back(name);
    g_free(name);
  }
  return paths;
}

// State shared by the callbacks and the posted tasks. It has no lock, so its changing fields
// belong to the GTK thread. It lives on the heap, which keeps its address fixed for the signal
// handlers that hold it.
struct WebWindow::Gtk {
  WindowOptions options;
  WindowHandlers handlers;
  MainQueue* queue = nullptr;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* context = nullptr;
  WebKitUserContentManager* content = nullptr;
  // The drag context serves as a key that links the data signal with the drop signal of the same
  // drag. Its pointer is compared, not followed.
  std::map<GdkDragContext*, std::vector<std::string>> dragged;  // files of each drag in progress
  GdkDragContext* dropping = nullptr;                           // dropped before its data came
  gulong drop_hook = 0, data_hook = 0;
  // Scripts for the page wait until it has loaded: a callback run earlier would find nothing.
  bool page_loaded = false;
  // Kept in the order they were posted and evaluated in that order by on_load_changed.
  std::vector<std::string> waiting_scripts;

  void evaluate(const std::string& script) {
    webkit_web_view_evaluate_javascript(view, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  }

  // Checks the address of the view's main page, and is false while the view has none.
  bool from_page() const {
    const char* uri = webkit_web_view_get_uri(view);
    return uri && starts_with(uri, page_address());
  }

  void dropped(GdkDragContext* drag) {
    auto it = dragged.find(drag);
    std::vector<std::string> paths = it == dragged.end() ? std::vector<std::string>() : it->second;
    // The entry leaves the map before the handler is called, so the handler's own work can't meet
    // a half-handled drag. A drag without usable file paths ends here without a call.
    if (it != dragged.end()) dragged.erase(it);
    if (!paths.empty() && handlers.drop) handlers.drop(std::move(paths));
  }
};

namespace {

using Gtk = WebWindow::Gtk;

// Answers one request for the custom scheme. The host must be "app" and page_file() must accept
// the path; a bad address, another host, a missing file and a failed read all end in the same "Not
// found" error.
void serve_page_file(WebKitURISchemeRequest* request, gpointer data) {
  auto* gtk = static_cast<Gtk*>(data);
  std::optional<fs::path> file;
  // Parsing without flags also decodes percent escapes, which is the form page_file() expects:
  // "/a%20b.js" arrives there as "/a b.js".
  GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr);
  if (uri) {
    const char* host = g_uri_get_host(uri);
    if (host && std::string(host) == "app") file = page_file(gtk->options.page_dir, g_uri_get_path(uri));
    g_uri_unref(uri);
  }
  std::string bytes;
  try {
    if (file) bytes = read_file(*file);
  } catch (const std::exception&) {
    // A file can vanish between the lookup and the read. Clearing it sends the request down the
    // error path instead of letting an exception cross WebKit's C code.
    file.reset();
  }
  if (!file) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // g_bytes_new copies the data. WebKit reads the stream after this function has returned, when
  // `bytes` no longer exists.
  GBytes* body = g_bytes_new(bytes.data(), bytes.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(bytes.size()));
  webkit_uri_scheme_response_set_content_type(response, content_type(*file).c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The request keeps its own references to what it still needs; these three calls give up the
  // ones created here.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
}

// A reply kept until a worker answers; answered (or refused) on the GTK thread.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  MainQueue* queue;
  bool answered = false;
  // Runs on whichever thread drops the last copy of the reply, so it touches no WebKit object
  // itself and leaves that to a posted task.
  ~PendingReply() {
    WebKitScriptMessageReply* r = reply;
    JSCContext* c = context;
    bool done = answered;
    // The raw pointers are captured by value because this object is gone by the time the task
    // runs.
    bool posted = queue->post([r, c, done] {
      // A handler that drops its reply without using it still gets the page's promise settled,
      // with an error.
      if (!done) webkit_script_message_reply_return_error_message(r, "no answer");
      webkit_script_message_reply_unref(r);
      g_object_unref(c);
    });
    (void)posted;  // the window has gone: nothing is left to answer
  }
};

// Passes one string message from the page to the application together with a Reply that may
// outlive this call. TRUE tells WebKit that the message was handled here, on the refused path too.
gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* gtk = static_cast<Gtk*>(data);
  // Only the page's own origin reaches the application.
  if (!gtk->from_page() || !jsc_value_is_string(value) || !gtk->handlers.message) {
    webkit_script_message_reply_return_error_message(reply, "not allowed");
    return TRUE;
  }
  gchar* text = jsc_value_to_string(value);
  std::string message(text ? text : "");
  g_free(text);
  // WebKit lets go of the reply after the signal unless a reference is taken. ~PendingReply posts
  // the matching unref.
  webkit_script_message_reply_ref(reply);
  // The script context is kept as well, because the answer's string value has to be created in it
  // later.
  auto pending = std::shared_ptr<PendingReply>(
      new PendingReply{reply, JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))), gtk->queue});
  MainQueue* queue = gtk->queue;
  Reply answer = [pending, queue](const std::string& json) {
    queue->post([pending, json] {
      // The first answer wins. The test and the change both happen on the GTK thread, one task
      // after another, so two workers answering at once need no lock.
      if (pending->answered) return;
      pending->answered = true;
      JSCValue* result = jsc_value_new_string(pending->context, json.c_str());
      webkit_script_message_reply_return_value(pending->reply, result);
      g_object_unref(result);
    });
  };
  gtk->handlers.message(message, std::move(answer));
  return TRUE;
}

// Keeps the view on its own page: new windows are refused and navigations must pass
// allowed_address(). FALSE leaves the remaining decisions to WebKit's default handling.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri && allowed_address(uri))
    webkit_policy_decision_use(decision);
  else
    webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* gtk = static_cast<Gtk*>(data);
  if (gtk->handlers.close_request) gtk->handlers.close_request();
  // Returning FALSE would let GTK destroy the window at once.
  return TRUE;  // the window closes only when the application says so
}

// window.close() in the page asks just as the window's close button does.
void on_page_close(WebKitWebView*, gpointer data) { on_delete(nullptr, nullptr, data); }

// Emission hooks see the drag signals before any handler, whatever order WebKit's own
// handlers were connected in.
gboolean on_drag_data(GSignalInvocationHint*, guint n, const GValue* params, gpointer data) {
  auto* gtk = static_cast<Gtk*>(data);
  // An emission hook fires for this signal on every widget, so other widgets are filtered out by
  // comparing the instance in params[0]. Returning TRUE keeps the hook installed; FALSE would
  // remove it.
  if (n < 5 || g_value_get_object(&params[0]) != gtk->view) return TRUE;
  auto* drag = static_cast<GdkDragContext*>(g_value_get_object(&params[1]));
  // The values follow the signal's arguments: widget, context, x, y, then the selection data at
  // index 4, hence the check for at least five.
  auto* selection = static_cast<GtkSelectionData*>(g_value_get_boxed(&params[4]));
  gchar** uris = selection ? gtk_selection_data_get_uris(selection) : nullptr;
  if (!uris) return TRUE;
  std::vector<std::string> list;
  for (gchar** u = uris; *u; ++u) list.emplace_back(*u);
  g_strfreev(uris);
  // A drag can deliver its data more than once; the newest list replaces the earlier one.
  gtk->dragged[drag] = file_paths_from_uris(list);
  // The drop came before its data, so it is completed now.
  if (gtk->dropping == drag) {
    gtk->dropping = nullptr;
    gtk->dropped(drag);
  }
  return TRUE;
}

gboolean on_drag_drop(GSignalInvocationHint*, guint n, const GValue* params, gpointer data) {
  auto* gtk = static_cast<Gtk*>(data);
  if (n < 2 || g_value_get_object(&params[0]) != gtk->view) return TRUE;
  auto* drag = static_cast<GdkDragContext*>(g_value_get_object(&params[1]));
  // Data usually arrives while the drag still hovers, and then the drop is handled here. Otherwise
  // the drag is remembered and on_drag_data finishes it.
  if (gtk->dragged.count(drag))
    gtk->dropped(drag);
  else
    gtk->dropping = drag;
  return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* gtk = static_cast<Gtk*>(data);
  // A reload or navigation replaces the document, so scripts posted from here on wait again.
  if (event == WEBKIT_LOAD_STARTED) gtk->page_loaded = false;
  if (event != WEBKIT_LOAD_FINISHED || !gtk->from_page()) return;
  gtk->page_loaded = true;
  // The list is moved out before any script runs, and clear() then gives the moved-from vector a
  // known empty state.
  std::vector<std::string> scripts = std::move(gtk->waiting_scripts);
  gtk->waiting_scripts.clear();
  for (const auto& script : scripts) gtk->evaluate(script);
}

// Makes gtk_main() return, which lets run() go on to its clean-up.
void on_destroy(GtkWidget*, gpointer) { gtk_main_quit(); }

GdkRGBA colour(const std::string& hex) {
  // The preset colour stays in place when the text can't be parsed.
  GdkRGBA rgba{0.93, 0.92, 0.9, 1.0};
  gdk_rgba_parse(&rgba, hex.c_str());
  return rgba;
}

}  // namespace

WebWindow::WebWindow(WindowOptions options, WindowHandlers handlers) : gtk_(std::make_unique<Gtk>()) {
  Gtk& g = *gtk_;
  g.options = std::move(options);
  g.handlers = std::move(handlers);
  // `queue_` is declared before `gtk_` in the class, so it is destroyed later and this pointer
  // holds for the struct's whole life.
  g.queue = &queue_;
  use_window_queue(queue_);

  std::string data_dir = (g.options.storage_dir / "data").string();
  std::string cache_dir = (g.options.storage_dir / "cache").string();
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  g.context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // `g` is handed over without a destroy function. It must outlive the requests, which is why
  // run() drops the context while the struct still exists.
  webkit_web_context_register_uri_scheme(g.context, "orlenzo", serve_page_file, &g, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(g.context),
                                                        "orlenzo");

  g.content = webkit_user_content_manager_new();
  std::string signal = "script-message-with-reply-received::" + g.options.channel;
  // Connected before the handler is registered, so no message can arrive unheard. The signal's
  // detail must equal the channel name registered below.
  g_signal_connect(g.content, signal.c_str(), G_CALLBACK(on_message), &g);
  webkit_user_content_manager_register_script_message_handler_with_reply(g.content, g.options.channel.c_str(),
                                                                         nullptr);
  const char* page_only[] = {"orlenzo://app/*", nullptr};
  // The line break keeps a trailing // comment in the page script from swallowing the drop script.
  std::string script = g.options.page_script + "\n" + DROP_SCRIPT;
  // Injected at document start, so the page's own scripts already find what it defines, and
  // limited to the top frame of the page's address.
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, page_only, nullptr);
  webkit_user_content_manager_add_script(g.content, user_script);
  webkit_user_script_unref(user_script);
  // Unlike the script, the style sheet goes into every frame.
  WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(NO_SELECTION_CSS, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                            WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
  webkit_user_content_manager_add_style_sheet(g.content, sheet);
  webkit_user_style_sheet_unref(sheet);

  // Both properties can be set only while the view is being constructed.
  g.view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", g.context, "user-content-manager", g.content, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(g.view);
  webkit_settings_set_enable_developer_extras(settings, g.options.debug);
  GdkRGBA background = colour(g.options.background);
  webkit_web_view_set_background_color(g.view, &background);
  g_signal_connect(g.view, "decide-policy", G_CALLBACK(on_decide_policy), &g);
  g_signal_connect(g.view, "close", G_CALLBACK(on_page_close), &g);
  g_signal_connect(g.view, "load-changed", G_CALLBACK(on_load_changed), &g);
  // Hooks belong to the signal, not to this view, so destroying the view doesn't remove them. The
  // ids are kept for run() to do that.
  g.data_hook = g_signal_add_emission_hook(g_signal_lookup("drag-data-received", GTK_TYPE_WIDGET), 0,
                                           on_drag_data, &g, nullptr);
  g.drop_hook =
      g_signal_add_emission_hook(g_signal_lookup("drag-drop", GTK_TYPE_WIDGET), 0, on_drag_drop, &g, nullptr);

  g.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(g.window), g.options.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(g.window), g.options.width, g.options.height);
  GdkGeometry minimum{};
  minimum.min_width = g.options.min_width;
  minimum.min_height = g.options.min_height;
  // Only the minimum fields are read, as the hint mask says; the rest of the zeroed struct has no
  // effect.
  gtk_window_set_geometry_hints(GTK_WINDOW(g.window), nullptr, &minimum, GDK_HINT_MIN_SIZE);
  GtkCssProvider* css = gtk_css_provider_new();
  std::string window_css = "window { background-color: " + g.options.background + "; }";
  gtk_css_provider_load_from_data(css, window_css.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(g.window), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  // The window takes over the view's floating reference, so destroying the window releases the
  // view too.
  gtk_container_add(GTK_CONTAINER(g.window), GTK_WIDGET(g.view));
  g_signal_connect(g.window, "delete-event", G_CALLBACK(on_delete), &g);
  g_signal_connect(g.window, "destroy", G_CALLBACK(on_destroy), &g);
}

WebWindow::~WebWindow() = default;  // GTK's objects went at the end of run()

void WebWindow::run() {
  Gtk& g = *gtk_;
  gtk_widget_show_all(g.window);
  webkit_web_view_load_uri(g.view, (page_address() + "index.html").c_str());
  gtk_main();
  // Closed first, so tasks still queued are skipped and workers waiting in call() give up instead
  // of waiting for a loop that has ended.
  queue_.close();
  // The hooks carry a pointer to the struct and would otherwise fire for later windows of the
  // process.
  g_signal_remove_emission_hook(g_signal_lookup("drag-data-received", GTK_TYPE_WIDGET), g.data_hook);
  g_signal_remove_emission_hook(g_signal_lookup("drag-drop", GTK_TYPE_WIDGET), g.drop_hook);
  // The handler is disconnected before the reference goes, since something else may still hold the
  // content manager.
  g_signal_handlers_disconnect_by_data(g.content, &g);
  g_object_unref(g.content);
  g_object_unref(g.context);
  // GTK has destroyed both widgets by now. The null pointers are what later calls on this thread
  // test.
  g.window = nullptr;
  g.view = nullptr;
}

void WebWindow::run_script(std::string script) {
  Gtk* g = gtk_.get();
  queue_.post([g, script = std::move(script)] {
    // Decided inside the task, on the GTK thread, so a script can't slip between the page's load
    // and the emptying of the waiting list.
    if (!g->view) return;
    if (g->page_loaded)
      g->evaluate(script);
    else
      g->waiting_scripts.push_back(script);
  });
}

void WebWindow::close() {
  Gtk* g = gtk_.get();
  queue_.post([g] {
    // Destroying sends no delete-event, so close_request isn't called. The destroy signal ends the
    // main loop.
    if (g->window) gtk_widget_destroy(g->window);
  });
}

void WebWindow::restore() {
  Gtk* g = gtk_.get();
  queue_.post([g] {
    if (g->window) gtk_window_deiconify(GTK_WINDOW(g->window));
  });
}

void WebWindow::set_fullscreen(bool on) {
  Gtk* g = gtk_.get();
  queue_.post([g, on] {
    if (!g->window) return;
    if (on)
      gtk_window_fullscreen(GTK_WINDOW(g->window));
    else
      gtk_window_unfullscreen(GTK_WINDOW(g->window));
  });
}

void WebWindow::to_front() {
  Gtk* g = gtk_.get();
  queue_.post([g] {
    if (!g->window) return;
    GtkWindow* w = GTK_WINDOW(g->window);
    gtk_window_deiconify(w);
    gtk_widget_show(g->window);
    gtk_window_present(w);
    gtk_window_set_keep_above(w, TRUE);
    // The timer holds a reference to the window, so its pointer stays valid if the window is
    // destroyed within the 600 ms. The last argument drops that reference once the timer is
    // removed.
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 600,
        [](gpointer data) -> gboolean {
          gtk_window_set_keep_above(GTK_WINDOW(data), FALSE);
          return G_SOURCE_REMOVE;
        },
        g_object_ref(w), g_object_unref);
  });
}

std::vector<fs::path> WebWindow::open_dialog(const std::vector<FileKinds>& kinds, bool many) {
  Gtk* g = gtk_.get();
  // The arguments are captured by copy: call() can give up and return while the task is still
  // queued, and references to the caller's values would then dangle.
  auto files = queue_.call<std::vector<fs::path>>([g, kinds, many] {
    // On the GTK thread call() runs this directly without asking whether the queue is closed, so
    // the window has to be checked here.
    return g->window ? choose_files(GTK_WINDOW(g->window), kinds, many) : std::vector<fs::path>();
  });
  return files.value_or(std::vector<fs::path>());
}

std::optional<fs::path> WebWindow::save_dialog(const fs::path& folder, const std::string& name,
                                               const std::vector<FileKinds>& kinds) {
  Gtk* g = gtk_.get();
  // Two layers of optional: the outer is empty when the queue closed, the inner when no file was
  // chosen. value_or folds both into one empty answer.
  auto file = queue_.call<std::optional<fs::path>>([g, folder, name, kinds]() -> std::optional<fs::path> {
    if (!g->window) return std::nullopt;
    return choose_save_file(GTK_WINDOW(g->window), folder, name, kinds);
  });
  return file.value_or(std::nullopt);
}

std::optional<fs::path> WebWindow::folder_dialog() {
  Gtk* g = gtk_.get();
  auto folder = queue_.call<std::optional<fs::path>>([g]() -> std::optional<fs::path> {
    if (!g->window) return std::nullopt;
    return choose_folder(GTK_WINDOW(g->window));
  });
  return folder.value_or(std::nullopt);
}

bool WebWindow::ask_yes_no(const std::string& title, const std::string& text) {
  Gtk* g = gtk_.get();
  auto yes = queue_.call<bool>([g, title, text] {
    // The qualifier is needed because this method hides the free function of the same name.
    return g->window ? platform::ask_yes_no(GTK_WINDOW(g->window), title, text) : false;
  });
  // A closed queue counts as no, just like a missing window.
  return yes.value_or(false);
}

}  // namespace oz::platform
