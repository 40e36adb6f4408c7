// Photos from a phone, in the scan screen: "Use your phone" starts the phone link and shows
// its QR code and address, how many photos arrived, and a way to stop it. The scan screen
// tells each scan_status answer through its 'scan-status' event.
'use strict';

const ScanPhone = (() => {
  let box = null;

  const part = (name) => box.querySelector(`[data-part="${name}"]`);

  function received(n) {
    if (!n) return 'No photos received yet.';
    return n === 1 ? '1 photo received' : `${n} photos received`;
  }

  function showIdle() {
    part('link').hidden = true;
    part('start').hidden = false;
  }

  function showLink(answer) {
    part('qr').src = answer.qr;
    part('address').textContent = answer.address;
    part('url').textContent = answer.url;
    part('count').textContent = received(0);
    part('error').hidden = true;
    part('start').hidden = true;
    part('link').hidden = false;
  }

  async function start() {
    const button = part('start');
    button.disabled = true;
    const answer = await Api.call('scan_phone_start');
    button.disabled = false;
    if (answer.error) {
      part('error').textContent = answer.error;
      part('error').hidden = false;
      return;
    }
    showLink(answer);
  }

  async function stop() {
    await Api.call('scan_phone_stop');
    showIdle();
  }

  // The phone part of a scan_status answer: {running, uploads}.
  function update(status) {
    if (!box || !status || !status.phone) return;
    if (!status.phone.running) {
      showIdle();
      return;
    }
    part('count').textContent = received(status.phone.uploads);
  }

  function mount() {
    box = document.getElementById('scan-phone');
    if (!box) return;  // a page without the scan screen
    box.classList.add('scan-phone');
    box.innerHTML = `
      <h2 id="scan-phone-heading">Your phone's camera</h2>
      <button type="button" class="btn btn-primary" data-part="start">Use your phone</button>
      <p class="scan-phone-error" data-part="error" role="alert" hidden></p>
      <div data-part="link" hidden>
        <img data-part="qr" width="180" height="180" alt="QR code of the phone's address">
        <p>Point your phone's camera at the code, or open this address on it:</p>
        <p class="scan-phone-address" data-part="address"></p>
        <p class="scan-phone-url" data-part="url"></p>
        <p class="scan-phone-count" data-part="count" aria-live="polite"></p>
        <button type="button" class="btn" data-part="stop">Stop</button>
      </div>`;
    part('start').addEventListener('click', start);
    part('stop').addEventListener('click', stop);
    document.addEventListener('scan-status', (event) => update(event.detail));
    // Leaving the screen ends the session and its server; a new screen starts without one.
    document.addEventListener('scan-screen', showIdle);
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', mount);
  else mount();

  return { update, start, stop, mount };
})();
