// "Take the tour" on the home screen: a fresh copy of the sample tour, opened in a tab.
'use strict';

const Tour = (() => {
  async function take() {
    Status.busy('Opening the tour\u2026');
    const answer = await Api.call('sample_path');
    if (!Status.show(answer)) return;
    await Opener.open(answer.path);
  }

  function init() {
    document.getElementById('home-tour').addEventListener('click', take);
  }

  document.addEventListener('DOMContentLoaded', init);
  return { take };
})();
