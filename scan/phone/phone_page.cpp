/*
 * Builds the phone's upload page as one self-contained HTML text, together with the
 * Content-Security-Policy that lets exactly its own style and script run. make_page() puts wording
 * and product name in place, joins the parts and hashes the style and script as they are sent. In
 * the browser, the script takes files from two hidden pickers, posts them one by one to the
 * server's upload route and shows each result in the status card. phone_page() keeps the finished
 * page for all requests.
 */
#include "scan/phone/phone_page.h"

#include <openssl/sha.h>

#include "base/safe.h"
#include "base/text.h"
#include "shell/startup/brand.h"

namespace oz {

namespace {

// The file inputs are hidden because the two buttons click them from the script. The script sets
// the card's class to "ok", "bad" or "plain"; the first two colour its heading and "plain" needs
// no rule.
constexpr const char* STYLE = R"css(
:root { color-scheme: light dark; --bg: #f4f3f0; --card: #fff; --text: #1f2328; --muted: #6b7280;
  --button: #111827; --button-text: #fff; --ok: #166534; --bad: #b91c1c; }
@media (prefers-color-scheme: dark) {
  :root { --bg: #17181a; --card: #222326; --text: #e8e8ea; --muted: #9a9ca4;
    --button: #f3f4f6; --button-text: #111827; --ok: #86efac; --bad: #f87171; }
}
* { box-sizing: border-box; }
body { margin: 0; background: var(--bg); color: var(--text);
  font: 17px/1.45 -apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, sans-serif; }
main { max-width: 480px; margin: 0 auto; padding: 20px 16px 32px; }
h1 { font-size: 24px; margin: 8px 0 12px; }
p { margin: 0 0 16px; }
button { display: flex; align-items: center; justify-content: center; gap: 10px; width: 100%;
  min-height: 64px; margin: 0 0 12px; border-radius: 16px; font: inherit; font-size: 19px;
  font-weight: 600; cursor: pointer; }
#take { background: var(--button); color: var(--button-text); border: 2px solid var(--button); }
#choose { background: transparent; color: var(--text); border: 2px solid var(--button); }
button svg { width: 26px; height: 26px; }
input[type=file] { display: none; }
.card { background: var(--card); border-radius: 14px; padding: 14px 16px; margin: 8px 0 16px; }
.card strong { display: block; }
.card span { color: var(--muted); }
.card.ok strong { color: var(--ok); }
.card.bad strong { color: var(--bad); }
#sent { display: flex; flex-wrap: wrap; gap: 8px; margin: 0 0 16px; }
#sent img { width: 64px; height: 64px; object-fit: cover; border-radius: 8px; }
.tip { color: var(--muted); }
)css";

// The upload path comes from the page's own address: "/s/TOKEN/" gives "/s/TOKEN/upload", so the
// token isn't written into the page. `busy` lets one loop empty the queue, one photo at a time;
// send() reports a lost connection or a refusal itself and returns, so the next photo still gets
// its turn. The picker is cleared only after its files are queued, since clearing empties its
// list, and lets the same photo be chosen again. The count is this page load's own, not the
// server's "pages".
constexpr const char* SCRIPT = R"js(
'use strict';
(() => {
  const uploadPath = location.pathname.replace(/\/+$/, '') + '/upload';
  const LOST = "This phone lost touch with the PC. Check you're on the same Wi-Fi and the scan window is still open.";
  const card = document.getElementById('status');
  const title = document.getElementById('status-title');
  const detail = document.getElementById('status-detail');
  const row = document.getElementById('sent');
  const queue = [];
  let busy = false;
  let sent = 0;

  function show(head, text, tone) {
    title.textContent = head;
    detail.textContent = text;
    card.className = 'card ' + tone;
  }

  function addThumb(file, n) {
    const img = document.createElement('img');
    img.src = URL.createObjectURL(file);
    img.alt = 'Page ' + n;
    row.appendChild(img);
  }

  async function send(file) {
    const type = file.type || 'image/jpeg';
    const name = file.name || 'photo.jpg';
    if (!type.startsWith('image/')) {
      show('Not a photo', name + " isn't a picture, so it wasn't sent.", 'bad');
      return;
    }
    show('Sending\u2026', 'Keep this page open until it says Sent.', 'plain');
    let response;
    let answer = {};
    try {
      response = await fetch(uploadPath, {
        method: 'POST',
        body: file,
        headers: { 'Content-Type': type, 'X-File-Name': encodeURIComponent(name) },
      });
      answer = await response.json().catch(() => ({}));
    } catch (lost) {
      show('Not sent', LOST, 'bad');
      return;
    }
    if (!response.ok || !answer || answer.ok !== true) {
      const said = answer && typeof answer.error === 'string' && answer.error;
      show('Not sent', said || "The PC didn't accept that photo.", 'bad');
      return;
    }
    sent += 1;
    show('Sent', sent + (sent === 1 ? ' photo' : ' photos') +
      ' on the PC so far. Take the next page, or go back to the PC.', 'ok');
    addThumb(file, sent);
  }

  async function work() {
    if (busy) return;
    busy = true;
    while (queue.length) await send(queue.shift());
    busy = false;
  }

  for (const [button, input] of [['take', 'camera'], ['choose', 'library']]) {
    const picker = document.getElementById(input);
    document.getElementById(button).addEventListener('click', () => picker.click());
    picker.addEventListener('change', () => {
      queue.push(...picker.files);
      picker.value = '';
      work();
    });
  }
})();
)js";

// The ids are the link to the script and the style, so rename them in all three. The policy blocks
// inline style and onclick attributes, so looks belong in STYLE and behaviour in SCRIPT. {name} is
// replaced in this part only.
constexpr const char* BODY = R"html(
<main>
<h1>Send photos to {name}</h1>
<p>Lay the page flat in good light, fill the screen with it, and take a photo. Each photo appears on the PC straight away.</p>
<button id="take" type="button"><svg viewBox="0 0 24 24" aria-hidden="true" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M4 7h3l2-3h6l2 3h3a1 1 0 0 1 1 1v11a1 1 0 0 1-1 1H4a1 1 0 0 1-1-1V8a1 1 0 0 1 1-1z"/><circle cx="12" cy="13" r="4"/></svg>Take a photo</button>
<input id="camera" type="file" accept="image/*" capture="environment">
<button id="choose" type="button">Choose photos already taken</button>
<input id="library" type="file" accept="image/*" multiple>
<div id="status" class="card plain" role="status" aria-live="polite"><strong id="status-title">Ready</strong><span id="status-detail">Nothing sent yet.</span></div>
<div id="sent"></div>
<p class="tip">When you've sent every page, go back to the PC and press <b>Make PDF</b>.</p>
</main>
)html";

// Replaces every {name}, which is 6 characters long. The name must already be escaped for HTML.
std::string with_name(std::string text, const std::string& name) {
  for (size_t at; (at = text.find("{name}")) != std::string::npos;) text.replace(at, 6, name);
  return text;
}

// A policy source for one inline element. The digest is raw bytes and may contain zeros, so its
// length is passed on explicitly.
std::string sha256_source(const std::string& text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  return "'sha256-" + base64(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest)) + "'";
}

PhonePage make_page() {
  // Escaped once here, for both the title and the body.
  std::string name = html_escape(brand().name);
  std::string style = STYLE;
  // The wording is settled before the hash is taken; changing the script afterwards would make the
  // browser refuse to run it.
  std::string script = here(SCRIPT);
  std::string body = with_name(here(BODY), name);
  PhonePage page;
  // Style and script stand directly between their tags. The browser hashes everything inside the
  // element, so even one added space or line break there would no longer match the policy.
  page.html = "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
              "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
              "<title>Send photos to " + name + "</title>\n<style>" + style + "</style>\n</head>\n<body>" +
              body + "<script>" + script + "</script>\n</body>\n</html>\n";
  // Everything is forbidden first, then the needed parts are allowed: the two hashed elements,
  // blob: images for the thumbnails and fetch to this server for the uploads. A new kind of
  // resource on the page needs its own entry here.
  page.csp = "default-src 'none'; style-src " + sha256_source(style) + "; script-src " + sha256_source(script) +
             "; img-src blob:; connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
  return page;
}

}  // namespace

// Built at the first call. C++ makes the other request threads wait for a static being
// initialised, and after that they only read it.
const PhonePage& phone_page() {
  static const PhonePage page = make_page();
  return page;
}

}  // namespace oz
