/*
 * Two page calls work on one shared WeblinkState. fetch_link adds the private hosts met on a
 * successful fetch to the agreed hosts, and webpage_to_pdf passes that set on as a question, so a
 * host agreed to for a link isn't asked about again when its page is printed. A private host that
 * needs consent comes back as an ordinary answer with ask_private, and the page can then call
 * fetch_link again with its second argument true.
 */
#include "tools/weblink/weblink_part.h"

#include <mutex>
#include <set>
#include <thread>

#include "base/errors.h"
#include "base/log.h"
#include "shell/bridge/bridge.h"
#include "tools/weblink/web_address.h"
#include "tools/weblink/webpage_pdf.h"

namespace oz {

namespace {

// Hosts of this computer or its network that the person agreed to open in this run.
class AgreedHosts {
 public:
  // Locked because the printer's thread may ask has() while a page call is adding hosts.
  void add(const std::vector<std::string>& hosts) {
    std::lock_guard lock(mu_);
    hosts_.insert(hosts.begin(), hosts.end());
  }
  bool has(const std::string& host) const {
    std::lock_guard lock(mu_);
    return hosts_.count(host) > 0;
  }

 private:
  mutable std::mutex mu_;
  std::set<std::string> hosts_;
};

struct WeblinkState {
  WeblinkSetup setup;
  AgreedHosts agreed;
};

Record fetch_link(WeblinkState& state, const std::string& text, bool allow_private) {
  weblink::FetchOptions options;
  options.dest_dir = state.setup.dest_dir;
  options.allow_private = allow_private;
  options.max_bytes = state.setup.max_bytes;
  options.net = state.setup.net;
  weblink::Fetched got;
  try {
    // PrivateAddress alone becomes an answer here; a UserError goes on to the caller with its
    // sentence.
    got = weblink::fetch(text, options);
  } catch (const PrivateAddress& p) {
    return Record{{"ask_private", true}, {"host", p.host}};
  }
  // Reached after fetch has returned, so a failed download records no agreement.
  state.agreed.add(got.private_hosts);
  if (got.kind == "webpage") return Record{{"webpage", true}, {"url", got.url}, {"title", got.title}};
  log().info("downloaded " + got.path.string() + " (" + std::to_string(got.bytes) + " bytes) from " +
             weblink::shown_address(got.url));
  return Record{{"path", got.path.string()},
                {"status", "Downloaded to " + got.path.parent_path().filename().string() + " as " +
                               got.path.filename().string() + "."}};
}

Record webpage_to_pdf(WeblinkState& state, const std::string& url, const std::string& title) {
  webpage::WebpageSetup setup;
  setup.printer = state.setup.printer;
  setup.on_main_thread = state.setup.on_main_thread;
  // Asks the live set under its lock instead of taking a copy.
  setup.agreed = [&state](const std::string& host) { return state.agreed.has(host); };
  setup.net = state.setup.net;
  setup.dest_dir = state.setup.dest_dir;
  setup.timeout = state.setup.print_timeout;
  return webpage::webpage_to_pdf(url, title, setup);
}

}  // namespace

void add_weblink_part(Bridge& bridge, WeblinkSetup setup) {
  if (!setup.on_main_thread) {
    std::thread::id main = std::this_thread::get_id();
    // The id is taken now and captured, since get_id inside the lambda names whichever thread is
    // asking.
    setup.on_main_thread = [main] { return std::this_thread::get_id() == main; };
  }
  // Both callbacks hold this pointer: the state contains a mutex, which can't be copied. The setup
  // is moved in last, once on_main_thread is filled.
  auto state = std::make_shared<WeblinkState>();
  state->setup = std::move(setup);
  bridge.calls().add(PageCall{"fetch_link", "OpenMixin", Wrapper::safe, [state](Bridge&, const Args& args) {
                                args.at_most(2);
                                return fetch_link(*state, args.optional_text(0).value_or(""), args.flag_or(1, false));
                              }});
  bridge.calls().add(PageCall{"webpage_to_pdf", "OpenMixin", Wrapper::safe, [state](Bridge&, const Args& args) {
                                args.at_most(2);
                                return webpage_to_pdf(*state, args.text(0), args.optional_text(1).value_or(""));
                              }});
}

}  // namespace oz
