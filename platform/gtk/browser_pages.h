// What the browser component puts into the page: the script that reports a frame's documents
// and the page of the client's own shown once the page was lost, with the channels they post to.
// Apart from browser.cpp because they are the page's text, not the component's code.
#pragma once

namespace tk::gtk {

constexpr char kFrameMessageChannel[] = "lumderaFrameComplete";

// Only frames report themselves: the top-level document is reported from the load itself.
constexpr char kFrameScript[] = R"js(
(function () {
  if (window === window.top) return;
  var report = function () {
    try { window.webkit.messageHandlers.lumderaFrameComplete.postMessage(String(window.location.href)); } catch (e) {}
  };
  if (document.readyState === 'complete') report();
  else window.addEventListener('load', report, { once: true });
})();
)js";

// The page of the client's own that a component shows once its engine has ended too often to
// show the page again (show_page_lost): loaded from this string, with nothing to fetch.
constexpr char kTryAgainChannel[] = "lumderaTryAgain";
constexpr char kPageLostBase[] = "about:blank";
constexpr char kPageLost[] = R"html(<!DOCTYPE html>
<html lang="zh-CN"><head><meta charset="utf-8"><title>页面已停止</title>
<style>
  html, body { height: 100%; margin: 0; }
  body { display: flex; align-items: center; justify-content: center; background: #20242b; color: #e8e8e8;
         font: 16px sans-serif; text-align: center; }
  p { margin: 0.4em 1em; }
  .en { color: #a8adb5; font-size: 14px; }
  button { margin-top: 1.4em; padding: 0.5em 2em; font: inherit; }
</style></head>
<body><div>
  <p>页面的浏览器进程多次意外结束，已停止自动重新载入。</p>
  <p class="en">The page's browser process ended unexpectedly several times; it is no longer loaded again by itself.</p>
  <button id="again">重试 / Try again</button>
</div>
<script>
document.getElementById('again').addEventListener('click', function () {
  window.webkit.messageHandlers.lumderaTryAgain.postMessage('');
});
</script></body></html>
)html";

}  // namespace tk::gtk
