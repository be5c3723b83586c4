// The page of a failed load and the script of the client's own pages (browser_pages.h).
#include "platform/gtk/browser_pages.h"

#include <cstddef>
#include <string>

#include "platform/gtk/holders.h"

namespace tk::gtk {
namespace {

struct Reason {
  const char* zh;
  const char* en;
};

// What failed, in plain words: the engine's error text says it to a developer.
Reason reason_of(tk::native::LoadFailure why) {
  using tk::native::LoadFailure;
  switch (why) {
    case LoadFailure::kRefused:
      return {"服务器拒绝了连接，它可能已关闭或正在维护。", "The server refused the connection: it may be down or under maintenance."};
    case LoadFailure::kUnreachable:
      return {"无法连接到服务器，请检查网络连接。", "The server cannot be reached: please check the network connection."};
    case LoadFailure::kNameNotFound:
      return {"找不到服务器的地址，请检查网络连接。", "The server's address cannot be found: please check the network connection."};
    case LoadFailure::kTimedOut:
      return {"服务器长时间没有回应。", "The server has not answered for a long time."};
    case LoadFailure::kTls:
      return {"无法与服务器建立安全连接。", "A secure connection to the server cannot be made."};
    case LoadFailure::kOther:
      break;
  }
  return {"页面无法载入。", "The page cannot be loaded."};
}

// A page's address may be 64 KB long: the page shows its beginning, cut between characters.
constexpr std::size_t kAddressShown = 200;

std::string shown(const std::string& address) {
  if (address.size() <= kAddressShown) return address;
  std::size_t end = kAddressShown;
  while (end > 0 && (static_cast<unsigned char>(address[end]) & 0xC0) == 0x80) --end;
  return address.substr(0, end) + "…";
}

std::string escaped(const std::string& text) {
  const GText e(g_markup_escape_text(text.c_str(), -1));
  return e.get();
}

}  // namespace

std::string load_failed_page(const tk::native::LoadFailedPage& page, const std::string& address_utf8) {
  const Reason r = reason_of(page.why);
  std::string html = R"html(<!DOCTYPE html>
<html lang="zh-CN"><head><meta charset="utf-8"><title>无法打开页面 / The page cannot be opened</title>
<style>
  html, body { height: 100%; margin: 0; }
  body { display: flex; align-items: center; justify-content: center; background: #20242b; color: #e8e8e8;
         font: 16px sans-serif; text-align: center; }
  h1 { font-size: 22px; margin: 0 1em 0.4em; font-weight: normal; }
  h2 { font-size: 16px; margin: 0 1em 0.3em; font-weight: normal; }
  p { margin: 0.3em 1em; }
  .en { margin-top: 1.6em; color: #a8adb5; font-size: 14px; }
  .when { color: #f2c14e; }
  .address { margin-top: 1.4em; color: #7d838c; font-size: 12px; word-break: break-all; }
  button { margin: 1.6em 0.5em 0; padding: 0.5em 1.6em; font: inherit; }
</style></head>
<body><div>
  <div lang="zh-CN">
    <h1>无法打开页面</h1>
    <p id="reason-zh">)html";
  html += r.zh;
  html += R"html(</p>
    <p class="when" id="when-zh">&nbsp;</p>
  </div>
  <div class="en" lang="en">
    <h2>The page cannot be opened</h2>
    <p id="reason-en">)html";
  html += r.en;
  html += R"html(</p>
    <p class="when" id="when-en">&nbsp;</p>
  </div>
  <button data-ask="again">立即重试 / Try now</button>)html";
  if (!page.start_address.empty()) html += R"html(
  <button data-ask="back">返回首页 / Back to the start page</button>)html";
  html += R"html(
  <p class="address" id="address">)html";
  html += escaped(shown(address_utf8));
  html += R"html(</p>
</div></body></html>
)html";
  return html;
}

// The countdown's words are here alone: the page is made without them, and they come with the
// first call, a moment after its first picture.
const char kOwnPageScript[] = R"js(
var own = window.lumderaOwnPage;
if (!own) {
  var due = 0;
  var set = function (id, text) {
    var e = document.getElementById(id);
    if (e && e.textContent !== text) e.textContent = text;
  };
  var tick = function () {
    if (!document.getElementById('when-zh')) return;
    var left = Math.ceil((due - performance.now()) / 1000);
    set('when-zh', left > 0 ? left + ' 秒后自动重试' : '正在重试……');
    set('when-en', left > 0 ? 'Trying again by itself in ' + left + (left === 1 ? ' second' : ' seconds')
                            : 'Trying again now…');
  };
  document.querySelectorAll('button[data-ask]').forEach(function (b) {
    b.addEventListener('click', function (e) {
      if (!e.isTrusted) return;
      if (b.dataset.ask === 'again') { due = 0; tick(); }
      window.webkit.messageHandlers.lumderaOwnPage.postMessage(b.dataset.ask);
    });
  });
  own = window.lumderaOwnPage = {
    update: function (reasonZh, reasonEn, address, ms) {
      if (ms < 0) return;
      set('reason-zh', reasonZh);
      set('reason-en', reasonEn);
      set('address', address);
      due = performance.now() + ms;
      tick();
    }
  };
  setInterval(tick, 200);
}
own.update(reason_zh, reason_en, address, next_try_ms);
)js";

GVariant* own_page_arguments(const tk::native::LoadFailedPage* page, const std::string& address_utf8,
                             std::int64_t next_try_ms) {
  const Reason r = reason_of(page ? page->why : tk::native::LoadFailure::kOther);
  GVariantDict d;
  g_variant_dict_init(&d, nullptr);
  g_variant_dict_insert(&d, "reason_zh", "s", r.zh);
  g_variant_dict_insert(&d, "reason_en", "s", r.en);
  g_variant_dict_insert(&d, "address", "s", shown(address_utf8).c_str());
  g_variant_dict_insert(&d, "next_try_ms", "d", static_cast<double>(page ? next_try_ms : -1));
  return g_variant_dict_end(&d);
}

}  // namespace tk::gtk
