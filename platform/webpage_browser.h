// The closed-off browser that prints one webpage: made, used and freed on the GTK thread,
// reporting to the waiting worker through the shared record.
#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitPolicyDecision WebKitPolicyDecision;
typedef struct _WebKitPrintOperation WebKitPrintOperation;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _GError GError;

namespace oz::platform {

// A navigation waiting for the worker's yes or no.
struct NavigationAsk {
  int id;
  std::string url;
};

// What the worker and the GTK thread share; guarded by `mu`.
struct WebpageOutcome {
  std::mutex mu;
  std::condition_variable changed;
  std::deque<NavigationAsk> asks;
  bool done = false;
  std::string error;                        // the first failure's sentence
  std::optional<std::string> refused_host;  // a navigation was refused
  std::string title;
};

// "The webpage couldn't be loaded: {reason}." without the reason's trailing dots and spaces.
std::string load_message(const std::string& reason);

class WebpageBrowser : public std::enable_shared_from_this<WebpageBrowser> {
 public:
  // Every request of the view goes through the proxy at `proxy_url`.
  WebpageBrowser(std::string url, std::filesystem::path out, std::string proxy_url);

  const std::shared_ptr<WebpageOutcome>& outcome() const { return outcome_; }

  // GTK thread only.
  void start();
  void answer(int ask, bool allowed);
  void cancel();  // the worker gave up waiting

  // GTK's callbacks.
  bool decide(WebKitPolicyDecision* decision, int type);
  void load_started();
  void load_finished();
  void load_failed(const GError* error);
  void print();
  void print_failed(const GError* error);
  void print_finished();

 private:
  void ask(WebKitPolicyDecision* decision, const std::string& url);
  void fail(const std::string& sentence);
  void finish();
  void release();
  void release_later();

  std::string url_, proxy_url_;
  std::filesystem::path out_, part_;
  std::shared_ptr<WebpageOutcome> outcome_;
  std::shared_ptr<WebpageBrowser> self_;  // alive from start until released
  WebKitWebContext* context_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWidget* window_ = nullptr;
  WebKitPrintOperation* printing_ = nullptr;
  struct Waiting {
    WebKitPolicyDecision* decision;
    std::string url;
  };
  std::map<int, Waiting> waiting_;
  int next_ask_ = 0;
  unsigned settle_timer_ = 0;
  bool finished_ = false;
  bool print_failed_ = false;
};

}  // namespace oz::platform
