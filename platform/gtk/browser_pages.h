// What the browser component puts into the page: the script that reports a frame's documents,
// and the pages of the client's own (the page lost after its engine's ends, the page of a failed
// load) with the script that runs them and the channel it posts to. Apart from browser.cpp because
// they are the page's text, not the component's code; browser_pages.cpp composes them.
#pragma once

#include <glib.h>

#include <cstdint>
#include <string>

#include "platform/native.h"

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

// The pages of the client's own carry no script of their own: theirs runs in a script world of
// the client's, where the channel is, and which no page's script can reach (a page's scripts and
// user scripts run in the page's world). So a page of the platform's can neither post to the
// channel nor fake the buttons, whose handlers take only the player's own clicks.
constexpr char kOwnPageWorld[] = "lumdera-own-pages";
constexpr char kOwnPageChannel[] = "lumderaOwnPage";
// What the buttons post: try the page again now, go to the control's start address.
constexpr char kAskAgain[] = "again";
constexpr char kAskBack[] = "back";

// The document base of the pages of the client's own: nothing is fetched for them.
constexpr char kOwnPageBase[] = "about:blank";

// The page shown once its engine has ended too often to show the page again (show_page_lost).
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
  <button data-ask="again">重试 / Try again</button>
</div></body></html>
)html";

// The page of a failed load (show_load_failed) for its reason, with the address, the seconds to
// the next try and the start address to offer (none when empty). Chinese first, English below.
std::string load_failed_page(const tk::native::LoadFailedPage& page, const std::string& address_utf8);

// The body of the function, called in kOwnPageWorld, that runs a page of the client's own once it
// has loaded and brings the page of a failed load up to date where it stands. Its arguments
// (load_failed_arguments): reason_zh, reason_en and address, the texts to show, and next_try_ms,
// the time left to the next try (negative on the page lost, which counts nothing down).
extern const char kOwnPageScript[];
// Floating: for webkit_web_view_call_async_javascript_function, which sinks it.
GVariant* own_page_arguments(const tk::native::LoadFailedPage* page, const std::string& address_utf8,
                             std::int64_t next_try_ms);

}  // namespace tk::gtk
