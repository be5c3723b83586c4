// The browser component's pages of the client's own (browser_pages.h has their text): shown in
// the view's place as the engine's error page would be, loaded from a string, no navigation of
// the page's and no event for the sink; their buttons reach the component through the channel of
// the client's script world alone.
#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/gtk/browser.h"
#include "platform/gtk/browser_pages.h"
#include "platform/gtk/codepage.h"

namespace tk::gtk {

void Browser::show_page_lost() {
  if (!view_) return;
  own_page_ = OwnPage::kLost;
  load_own_page(kPageLost, nullptr);
}

void Browser::show_load_failed(const tk::native::LoadFailedPage& page) {
  if (!view_) return;
  const bool in_place = own_page_ == OwnPage::kFailed;
  failed_ = page;
  next_try_due_us_ = g_get_monotonic_time() + gint64{page.next_try_ms} * 1000;
  // The next try failed too: the page stays, and only its words change (once loaded, it runs
  // them itself).
  if (in_place) {
    if (own_load_ == OwnLoad::kNone) run_own_page();
    return;
  }
  own_page_ = OwnPage::kFailed;
  const std::string uri = from_cp936(page.address, Unmappable::kPercentEncode);
  // In the failed load's place, as the engine's error page would be: the address stays the
  // page's, and the history has the failed page where the engine's page would have had it.
  load_own_page(load_failed_page(page, uri), uri.c_str());
}

void Browser::load_own_page(const std::string& html, const char* content_uri) {
  own_load_ = OwnLoad::kAsked;
  // The ends of what it replaces are its own load's business now.
  stopped_ = false;
  not_documents_ = 0;
  if (content_uri) {
    webkit_web_view_load_alternate_html(view_.get(), html.c_str(), content_uri, kOwnPageBase);
  } else {
    webkit_web_view_load_html(view_.get(), html.c_str(), kOwnPageBase);
  }
}

void Browser::run_own_page() {
  if (!view_ || own_page_ == OwnPage::kNone) return;
  const bool failed = own_page_ == OwnPage::kFailed;
  const std::int64_t left_ms = std::max<std::int64_t>(0, (next_try_due_us_ - g_get_monotonic_time()) / 1000);
  webkit_web_view_call_async_javascript_function(
      view_.get(), kOwnPageScript, -1,
      own_page_arguments(failed ? &failed_ : nullptr, from_cp936(failed_.address, Unmappable::kPercentEncode), left_ms),
      kOwnPageWorld, nullptr, nullptr, nullptr, nullptr);
}

bool Browser::is_failed_page(const gchar* uri) const {
  return uri && from_cp936(failed_.address, Unmappable::kPercentEncode) == uri;
}

void Browser::on_own_page_asks(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
  auto* b = static_cast<Browser*>(self);
  // Only while a page of the client's own is on screen, its script run: a click that was on its
  // way as another document took its place asks for nothing.
  if (b->own_page_ == OwnPage::kNone || b->own_load_ != OwnLoad::kNone) return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!value || !jsc_value_is_string(value)) return;
  const GText ask(jsc_value_to_string(value));
  if (g_strcmp0(ask.get(), kAskAgain) == 0) {
    b->sink_.try_again();
  } else if (g_strcmp0(ask.get(), kAskBack) == 0 && b->own_page_ == OwnPage::kFailed) {
    b->sink_.back_to_start();
  }
}

}  // namespace tk::gtk
