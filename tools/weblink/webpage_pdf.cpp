/*
 * Prints a webpage through an injected printer while limiting what the page may reach.
 * webpage_to_pdf settles the first host, claims a file name and gives make_pdf two rules: one
 * judges navigations by URL, the other judges connections by address and port. Both share a
 * Navigations record, which the navigation check fills, the reach rule reads while the page loads,
 * and webpage_to_pdf reads afterwards to explain a refusal. A print that fails or is refused
 * removes the claimed file; a PDF that merely can't be tagged is kept.
 */
#include "tools/weblink/webpage_pdf.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "base/errors.h"
#include "base/files.h"
#include "base/log.h"
#include "document/mupdf/mu_context.h"
#include "shell/startup/brand.h"
#include "tools/weblink/link_names.h"
#include "tools/weblink/web_address.h"

namespace oz::webpage {

namespace fs = std::filesystem;

namespace {

constexpr size_t NAME_CHARS = 100;

// "[::1]" becomes "::1", the form used for lookups. The size test also keeps front() and back()
// off an empty string.
std::string bare_host(std::string host) {
  if (host.size() > 1 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return host;
}

// What the navigation check decided, for the answer once the printer has returned and for
// the requests the page makes meanwhile.
struct Navigations {
  std::mutex mu;
  // The first decision for a host holds for the whole print, so a later navigation to it gets the
  // same answer without another is_private check.
  std::map<std::string, bool> hosts;  // host -> allowed
  // The first private host refused; later refusals don't replace it, so the person is asked about
  // one definite host.
  std::optional<std::string> private_host;
  bool refused_other = false;
  // Addresses and ports of agreed private hosts the page went to: a redirect to another
  // server of an agreed host is reached like the first.
  std::set<std::pair<std::string, int>> agreed_places;

  bool reaches(const std::string& address, int port) {
    std::lock_guard lock(mu);
    return agreed_places.count({address, port}) > 0;
  }
};

// These schemes name no server, so there is no host to judge.
bool harmless_scheme(const std::string& url) {
  return weblink::starts_with_nocase(url, "about:") || weblink::starts_with_nocase(url, "data:") ||
         weblink::starts_with_nocase(url, "blob:");
}

// Asked on the printer's thread for the page and each navigation or redirect it makes.
// It owns what it uses: a printer that gave up waiting may still ask once more.
std::function<bool(const std::string&)> navigation_check(const WebpageSetup& setup, std::shared_ptr<Navigations> seen) {
  return [agreed = setup.agreed, net = setup.net, seen](const std::string& url) {
    if (harmless_scheme(url)) return true;
    auto target = weblink::target_of(url);
    // Held until the agreed places are recorded, so a request that asks reaches() meanwhile waits
    // for them instead of being refused too early.
    std::lock_guard lock(seen->mu);
    if (!target) {
      seen->refused_other = true;
      return false;
    }
    auto known = seen->hosts.find(target->host);
    bool agreed_host = agreed(target->host);
    bool allowed = known != seen->hosts.end() ? known->second : agreed_host || !weblink::is_private(target->host, net);
    seen->hosts[target->host] = allowed;
    if (!allowed && !seen->private_host) seen->private_host = target->host;
    // Done on each navigation to an agreed host, not just the first, because a redirect may lead
    // to another port of it.
    if (agreed_host)
      for (const auto& address : net.lookup(bare_host(target->host))) seen->agreed_places.insert({address, target->port});
    return allowed;
  };
}

}  // namespace

std::function<bool(const std::string&, int)> reach_rule(const std::string& url, const weblink::Network& net) {
  auto target = weblink::target_of(url);
  std::string host = bare_host(target ? target->host : "");
  std::vector<std::string> agreed = host.empty() ? std::vector<std::string>{} : net.lookup(host);
  int port = target ? target->port : 0;
  auto private_address = net.private_address;
  return [agreed, port, private_address](const std::string& address, int asked_port) {
    if (!private_address(address)) return true;
    return asked_port == port && std::find(agreed.begin(), agreed.end(), address) != agreed.end();
  };
}

namespace {

Record ask_private(const std::string& host) { return Record{{"ask_private", true}, {"host", host}}; }

std::string pdf_title(pdf_document* doc) {
  char buffer[1024] = "";
  int n = mu_call([&](fz_context* ctx) noexcept { return fz_lookup_metadata(ctx, &doc->super, FZ_META_INFO_TITLE, buffer, sizeof buffer); });
  // MuPDF gives a negative number when there is no title, and otherwise a size that counts the
  // closing null. A title too long for the buffer comes back cut.
  return n > 0 ? std::string(buffer) : "";
}

}  // namespace

std::string load_message(std::string_view reason) {
  while (!reason.empty() && (reason.back() == '.' || reason.back() == ' ')) reason.remove_suffix(1);
  // A reason made of nothing but dots and spaces also ends here. webpage_to_pdf passes an empty
  // reason when a refusal has no private host to name.
  if (reason.empty()) return "The webpage couldn't be loaded.";
  return "The webpage couldn't be loaded: " + std::string(reason) + ".";
}

std::string file_stem(std::string_view title) {
  std::string stem = weblink::clean_name(title);
  // Both limits are needed: 100 characters of three-byte text would take 300 bytes. Cleaning runs
  // again because the cut may leave an end that needs it.
  stem = weblink::clean_name(weblink::cut_name(stem, NAME_CHARS, weblink::NAME_BYTES - 4));
  return stem.empty() ? "Webpage" : stem;
}

WebpagePrinted make_pdf(const std::string& url, const fs::path& out_in, std::chrono::milliseconds timeout,
                        const WebpagePrinter& printer, std::function<bool(const std::string&)> allow,
                        std::function<bool(const std::string&, int)> reach) {
  fs::path out = fs::absolute(out_in);
  fs::create_directories(out.parent_path());
  if (!printer) throw WebpageError("Making a PDF of a webpage isn't available on this computer.");
  // Without an allow rule each navigation is accepted; an empty reach is handed to the printer as
  // it is.
  WebpagePrint job{url, out, timeout, allow ? std::move(allow) : [](const std::string&) { return true; }, std::move(reach)};
  WebpagePrinted printed = printer(job);
  // Must come before the size check, or a refused navigation would be reported as a failed PDF and
  // the caller couldn't ask about the host.
  if (printed.refused_host) return printed;
  std::error_code ec;
  // With an error code, a missing file takes the same path as one that is too small: 199 bytes
  // fails, 200 passes.
  auto size = fs::file_size(out, ec);
  if (ec || size < SMALLEST_PDF) throw WebpageError("The webpage couldn't be turned into a PDF.");
  return printed;
}

bool tag_webpage(const fs::path& pdf, const std::string& title, const std::string& url) {
  try {
    pdf_document* doc = mu_call([&](fz_context* ctx) noexcept { return pdf_open_document(ctx, pdf.c_str()); });
    std::string own = pdf_title(doc);
    std::string subject = "Made from the webpage " + url;
    std::string creator = brand().name + " (from a webpage)";
    // A title already in the PDF wins over the one passed in.
    std::string keep_title = own.empty() ? title : own;
    try {
      mu_try([&](fz_context* ctx) noexcept {
        fz_set_metadata(ctx, &doc->super, FZ_META_INFO_TITLE, keep_title.c_str());
        fz_set_metadata(ctx, &doc->super, FZ_META_INFO_SUBJECT, subject.c_str());
        fz_set_metadata(ctx, &doc->super, FZ_META_INFO_CREATOR, creator.c_str());
        pdf_write_options options = pdf_default_write_options;
        // An incremental save appends to the file, which lets the document be saved over the path
        // it is still open from.
        options.do_incremental = 1;
        pdf_save_document(ctx, doc, pdf.c_str(), &options);
      });
    } catch (...) {
      // Dropped here as well as after a successful save, so the document is released on both paths
      // before the outer handler logs the failure.
      mu_try([&](fz_context* ctx) noexcept { pdf_drop_document(ctx, doc); });
      throw;
    }
    mu_try([&](fz_context* ctx) noexcept { pdf_drop_document(ctx, doc); });
    return true;
  } catch (const std::exception& e) {
    log().warning("couldn't tag " + pdf.string() + ": " + e.what());
    return false;
  }
}

Record webpage_to_pdf(const std::string& url_in, const std::string& title, const WebpageSetup& setup) {
  // Checked before any lookup or file work, so a refused call leaves nothing behind.
  if (setup.on_main_thread()) throw UserError(NEEDS_WINDOW);
  std::string url = weblink::normalise(url_in);
  std::string host = weblink::target_of(url)->host;
  // Asked before a name is claimed, so there is no file to remove. An agreed host skips the
  // private check.
  if (!setup.agreed(host) && weblink::is_private(host, setup.net)) return ask_private(host);

  fs::path dest = setup.dest_dir.empty() ? weblink::downloads_dir() : setup.dest_dir;
  fs::create_directories(dest);
  std::string stem = file_stem(title);
  // From here on, an exit without a finished PDF has to remove this file.
  fs::path out = claim_unique(dest / (stem + ".pdf"), "There's no free name for the PDF in " + dest.filename().string() + ".");
  auto seen = std::make_shared<Navigations>();
  WebpagePrinted printed;
  try {
    // The page's own place is tried first, then the places of agreed hosts met through redirects.
    // The lambda owns its share of the record, so it stays valid if the printer asks late.
    auto reach = [first = reach_rule(url, setup.net), seen](const std::string& address, int port) {
      return first(address, port) || seen->reaches(address, port);
    };
    printed = make_pdf(url, out, setup.timeout, setup.printer, navigation_check(setup, seen), reach);
  } catch (const WebpageError& e) {
    fs::remove(out);
    throw UserError(e.what());
  } catch (...) {
    fs::remove(out);
    throw;
  }
  if (printed.refused_host) {
    fs::remove(out);
    // The printer's thread may still be in the navigation check, so the record is read under its
    // lock.
    std::lock_guard lock(seen->mu);
    if (seen->private_host) return ask_private(*seen->private_host);
    throw UserError(load_message(""));
  }
  // The query and user part can carry private details, so neither the PDF's subject nor the log
  // gets the full URL.
  std::string shown = weblink::shown_address(url);
  // The order for the title is the PDF's own, then the printer's, then the file stem.
  tag_webpage(out, printed.title.empty() ? stem : printed.title, shown);
  log().info("made " + out.string() + " from " + shown);
  return Record{{"path", out.string()},
                {"status", "Made a PDF of the webpage and saved it in " + dest.filename().string() + " as " +
                               out.filename().string() + "."}};
}

}  // namespace oz::webpage
