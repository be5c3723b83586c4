// What every game page of the desktop benchmark tells the driver, through the demo platform's
// request log: its frames as it counts them (one requestAnimationFrame callback a frame), and the
// moment its keydown handler ran for each key, on the wall clock in microseconds, which the
// driver compares with the moment it pressed the key. Sent as plain GET requests: the server
// stamps their arrival, the driver reads the values the page put in them.
(function () {
  'use strict';
  var params = new URLSearchParams(location.search);
  var name = document.documentElement.dataset.game + (params.get('n') ? '-' + params.get('n') : '');
  function wallUs(ms) { return Math.round((performance.timeOrigin + ms) * 1000); }
  function send(what) {
    fetch('/bench/report?page=' + name + '&' + what, { cache: 'no-store' }).catch(function () {});
  }
  var frames = 0;
  function frame() { ++frames; requestAnimationFrame(frame); }
  requestAnimationFrame(frame);
  setInterval(function () { send('event=frames&count=' + frames + '&at=' + wallUs(performance.now())); }, 500);
  var keys = 0;
  // Captured on the window, ahead of the game's own handlers: the time the page first hears it.
  window.addEventListener('keydown', function (e) {
    if (e.repeat) return;
    var now = performance.now();
    send('event=key&seq=' + (++keys) + '&at=' + wallUs(now) + '&stamp=' + wallUs(e.timeStamp));
  }, true);
  window.benchReady = function (facts) { send('event=ready' + (facts ? '&' + facts : '')); };
})();
