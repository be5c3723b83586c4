// The WebBrowser object in an OLE container of our own: one site object serves as its client
// site, in-place site and frame, answers its ambient properties and receives its events. The
// object makes its own windows below the browser window (the component window it creates there,
// and the document view and document windows below that while a document is shown).
#include "platform/win32/browser.h"

#include <exdisp.h>
#include <idispids.h>
#include <ole2.h>
#include <olectl.h>
#include <shobjidl.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/text.h"
#include "platform/win32/browser_component.h"
#include "platform/win32/codepage.h"
#include "platform/win32/com_values.h"
#include "platform/win32/holders.h"

namespace tk::win32 {
namespace {

using native::BrowserSink;
using native::Handle;
using native::Liveness;
using native::Size;

// A new window that the object says a user's action asked for is a click's of the player's when
// the player pressed in the browser this recently and that press has opened none yet (the object
// counts keys and what a click's script goes on to do as the user's too). Browsers let a page open
// a popup for as long after a click.
constexpr DWORD kClickReachMs = 5000;

// Numbers the player's presses in every browser, so that one click opens one window (NewWindowAsk).
std::uint64_t next_click_number() {
  static std::uint64_t clicks = 0;
  return ++clicks;
}

std::vector<Browser*>& live_browsers() {
  static std::vector<Browser*> browsers;
  return browsers;
}

}  // namespace

// --- the browser ---------------------------------------------------------------------------------

Result<void> Browser::start() {
  // Each step's failure names the call and carries its HRESULT; a missing interface is
  // E_NOINTERFACE, as QueryInterface would have said.
  auto failed = [](HRESULT hr, const char* step) { return Failure{static_cast<std::uint32_t>(hr), step}; };
  site_.reset(new Site(this, window_));
  if (const HRESULT hr = CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject, object_.put_void());
      FAILED(hr) || !object_) {
    return failed(FAILED(hr) ? hr : E_NOINTERFACE, "CoCreateInstance of the WebBrowser object failed");
  }
  IOleClientSite* client = static_cast<IOleClientSite*>(site_.get());
  DWORD status = 0;
  if (FAILED(object_->GetMiscStatus(DVASPECT_CONTENT, &status))) status = 0;
  if (status & OLEMISC_SETCLIENTSITEFIRST) {
    if (const HRESULT hr = object_->SetClientSite(client); FAILED(hr)) return failed(hr, "IOleObject::SetClientSite failed");
    site_set_ = true;
  }
  if (auto init = object_.query<IPersistStreamInit>(IID_IPersistStreamInit)) {
    if (const HRESULT hr = init->InitNew(); FAILED(hr)) return failed(hr, "IPersistStreamInit::InitNew failed");
  }
  if (!site_set_) {
    if (const HRESULT hr = object_->SetClientSite(client); FAILED(hr)) return failed(hr, "IOleObject::SetClientSite failed");
    site_set_ = true;
  }

  RECT r = client_rect();
  // The extent in HIMETRIC units, for objects that size themselves from it before activation.
  if (HDC dc = GetDC(window_)) {
    SIZEL extent{MulDiv(r.right - r.left, 2540, GetDeviceCaps(dc, LOGPIXELSX)),
                 MulDiv(r.bottom - r.top, 2540, GetDeviceCaps(dc, LOGPIXELSY))};
    ReleaseDC(window_, dc);
    object_->SetExtent(DVASPECT_CONTENT, &extent);
  }
  if (const HRESULT hr = object_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, client, 0, window_, &r); FAILED(hr)) {
    return failed(hr, "IOleObject::DoVerb(OLEIVERB_INPLACEACTIVATE) failed");
  }
  activated_ = true;

  in_place_ = object_.query<IOleInPlaceObject>(IID_IOleInPlaceObject);
  in_place_active_ = object_.query<IOleInPlaceActiveObject>(IID_IOleInPlaceActiveObject);
  web_ = object_.query<IWebBrowser2>(IID_IWebBrowser2);
  if (!in_place_) return failed(E_NOINTERFACE, "QueryInterface for IOleInPlaceObject failed");
  if (!web_) return failed(E_NOINTERFACE, "QueryInterface for IWebBrowser2 failed");
  in_place_->SetObjectRects(&r, &r);
  if (const HRESULT hr = in_place_->GetWindow(&component_); FAILED(hr) || !component_ || GetParent(component_) != window_) {
    component_ = nullptr;
    return failed(FAILED(hr) ? hr : E_UNEXPECTED, "IOleInPlaceObject::GetWindow gave no component window in the host");
  }

  auto container = object_.query<IConnectionPointContainer>(IID_IConnectionPointContainer);
  if (!container) return failed(E_NOINTERFACE, "QueryInterface for IConnectionPointContainer failed");
  if (const HRESULT hr = container->FindConnectionPoint(DIID_DWebBrowserEvents2, events_.put()); FAILED(hr) || !events_) {
    return failed(FAILED(hr) ? hr : E_UNEXPECTED, "FindConnectionPoint(DWebBrowserEvents2) failed");
  }
  if (const HRESULT hr = events_->Advise(static_cast<IDispatch*>(site_.get()), &cookie_); FAILED(hr)) {
    cookie_ = 0;
    return failed(hr, "IConnectionPoint::Advise failed");
  }
  live_browsers().push_back(this);
  return {};
}

Browser::~Browser() {
  auto& live = live_browsers();
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
  tear_down();
}

void Browser::tear_down() {
  // Nothing reaches the sink from here on, whatever the object still sends.
  if (site_) site_->detach();
  if (events_ && cookie_) events_->Unadvise(cookie_);
  events_.reset();
  cookie_ = 0;
  if (in_place_ && activated_) in_place_->InPlaceDeactivate();
  activated_ = false;
  // Closed while it still has its site, which it may call on its way out.
  if (object_) object_->Close(OLECLOSE_NOSAVE);
  if (object_ && site_set_) object_->SetClientSite(nullptr);
  site_set_ = false;
  web_.reset();
  in_place_active_.reset();
  in_place_.reset();
  object_.reset();
  // The object takes its windows along when it closes; one that lingers would be left behind
  // in a browser window that must hold nothing of a component that is gone.
  if (component_ && IsWindow(component_) && GetParent(component_) == window_) DestroyWindow(component_);
  component_ = nullptr;
  site_.reset();
}

void Browser::navigate(const std::string& address) {
  if (!web_) return;
  // An empty address shows the blank page, as the other platforms do.
  const std::string shown = address.empty() ? std::string("about:blank") : address;
  Bstr url(widen(shown, kChineseCodePage));
  if (!url.get()) return;
  Variant flags, target, post_data, headers;
  flags.get()->vt = VT_I4;
  flags.get()->lVal = 0;
  // The object may raise BeforeNavigate2 inside the call, whose sink may end this Browser; the
  // object is kept for the rest of its own call.
  const Liveness::Watch alive = alive_.watch();
  const ComPtr<IWebBrowser2> web = shared(web_.get());
  const unsigned decisions = top_level_decisions_;
  const HRESULT hr = web->Navigate(url.get(), flags.get(), target.get(), post_data.get(), headers.get());
  if (!alive) return;
  // When BeforeNavigate2 came inside the call, it reported the load or cancelled it; an object
  // that raises it later, or not at all, has the load running from here.
  if (SUCCEEDED(hr) && top_level_decisions_ == decisions) load_started(shown);  // may destroy this Browser
}

void Browser::load_started(const std::string& address) {
  stopped_ = false;
  sink_.top_level_load_started(address);
}

void Browser::stop() {
  if (!web_) return;
  stopped_ = true;
  // Stop may raise events of the load it ends, whose sink may end this Browser.
  const ComPtr<IWebBrowser2> web = shared(web_.get());
  web->Stop();
}

std::string Browser::location_url() const {
  if (!web_) return {};
  Bstr url;
  if (FAILED(web_->get_LocationURL(url.put()))) return {};
  return address_text(url.get());
}

void Browser::set_text_zoom(int level) {
  text_zoom_ = std::clamp(level, 0, 4);
  apply_text_zoom();
}

void Browser::apply_text_zoom() {
  if (!web_) return;
  // Fails while no document is shown; the level is applied again to each new top-level document.
  Variant level;
  level.get()->vt = VT_I4;
  level.get()->lVal = text_zoom_;
  web_->ExecWB(OLECMDID_ZOOM, OLECMDEXECOPT_DONTPROMPTUSER, level.get(), nullptr);
}

void Browser::set_offline(bool offline) {
  offline_ = offline;
  if (web_) web_->put_Offline(offline ? VARIANT_TRUE : VARIANT_FALSE);
}

void Browser::set_silent(bool silent) {
  silent_ = silent;
  if (web_) web_->put_Silent(silent ? VARIANT_TRUE : VARIANT_FALSE);
}

RECT Browser::client_rect() const {
  RECT r{};
  GetClientRect(window_, &r);
  return r;
}

void Browser::resize(Size) {
  // The host window's own client area, in the pixels of the caller's DPI awareness, in which the
  // object moves its window too; the toolkit's size is in 96-DPI units.
  apply_rect(client_rect());
}

void Browser::apply_rect(const RECT& position) {
  if (!in_place_) return;
  // The object moves its own window; the clip is the browser window's client area, which the
  // component fills.
  in_place_->SetObjectRects(&position, &position);
}

bool Browser::ambient(DISPID id, VARIANT& out) const {
  switch (id) {
    case DISPID_AMBIENT_USERMODE:
      out.vt = VT_BOOL;
      out.boolVal = VARIANT_TRUE;
      return true;
    // Read when the client site is set, and whenever the object chooses to; they follow the
    // properties so that no later read can undo them.
    case DISPID_AMBIENT_OFFLINEIFNOTCONNECTED:
      out.vt = VT_BOOL;
      out.boolVal = offline_ ? VARIANT_TRUE : VARIANT_FALSE;
      return true;
    case DISPID_AMBIENT_SILENT:
      out.vt = VT_BOOL;
      out.boolVal = silent_ ? VARIANT_TRUE : VARIANT_FALSE;
      return true;
    default:
      return false;
  }
}

// BeforeNavigate2(pDisp, URL, Flags, TargetFrameName, PostData, Headers, Cancel), the arguments
// in reverse order.
void Browser::before_navigate(DISPPARAMS& params) {
  if (params.cArgs != 7 || !params.rgvarg) return;
  VARIANT* cancel = &params.rgvarg[0];
  const bool top_level = is_top_level(dispatch_argument(params.rgvarg[6]));
  const std::string address = address_argument(params.rgvarg[5]);
  const Liveness::Watch alive = alive_.watch();
  const bool go = sink_.about_to_navigate(address);  // may destroy this Browser
  if (!go && cancel->vt == (VT_BYREF | VT_BOOL) && cancel->pboolVal) *cancel->pboolVal = VARIANT_TRUE;
  if (!top_level || !alive) return;
  ++top_level_decisions_;
  if (go) {
    if (address == cancelled_) cancelled_.clear();
    load_started(address);  // may destroy this Browser
  } else {
    cancelled_ = address;
  }
}

// FileDownload(ActiveDocument, Cancel), or Cancel alone from older objects: an answer came that the
// component hands to the download prompt, so no document commits for it. When the object says the
// download is a document it is about to show, that document's commit is reported as usual.
void Browser::file_download(DISPPARAMS& params) {
  if (params.cArgs >= 2 && params.rgvarg) {
    const VARIANT* document = unwrapped(params.rgvarg[params.cArgs - 1]);
    const bool shown = (document->vt == VT_BOOL && document->boolVal != VARIANT_FALSE) ||
                       (document->vt == (VT_BYREF | VT_BOOL) && document->pboolVal && *document->pboolVal != VARIANT_FALSE);
    if (shown) return;
  }
  sink_.top_level_load_committed();  // may destroy this Browser
}

// NewWindow3(ppDisp, Cancel, dwFlags, bstrUrlContext, bstrUrl), the arguments in reverse order: a
// page asks for a window (window.open, a link or form aimed at a new window). Left alone, the
// component would open its own browser window for any address and any scheme, as often as the
// page likes; it is always cancelled, and the address goes to the toolkit, whose ration hands web
// addresses to the desktop's web browser as on every platform. That window is the player's own
// browser, kept up to date and knowing its sites, where the component's own window would be the
// old engine's frame, which today's Windows no longer offers as a browser of its own.
// When dwFlags says a user's action asked for it (NWMF_USERINITED) and the player has a recent
// press here that opened no window yet, it is that click's window, which the ration lets through
// once; NWMF_FIRST adds nothing the unused press does not already tell.
void Browser::new_window(DISPPARAMS& params) {
  if (params.cArgs != 5 || !params.rgvarg) return;
  cancel_event(params.rgvarg[3]);
  const VARIANT* given = unwrapped(params.rgvarg[2]);
  ULONG flags = 0;
  if (given->vt == VT_I4 || given->vt == VT_UI4) flags = given->ulVal;
  else if ((given->vt == (VT_BYREF | VT_I4) || given->vt == (VT_BYREF | VT_UI4)) && given->pulVal) flags = *given->pulVal;
  native::NewWindowAsk ask;
  if (flags & NWMF_USERINITED) {
    if (const std::uint64_t click = take_press()) ask = {native::NewWindowAsk::By::kPlayersClick, click};
  }
  sink_.new_window_requested(address_argument(params.rgvarg[0]), ask);  // may destroy this Browser
}

void Browser::pressed() {
  forget_old_presses();
  unused_presses_.push_back(Press{next_click_number(), GetTickCount()});
}

void Browser::forget_old_presses() {
  const DWORD now = GetTickCount();
  while (!unused_presses_.empty() && now - unused_presses_.front().at > kClickReachMs) unused_presses_.pop_front();
}

std::uint64_t Browser::take_press() {
  forget_old_presses();
  if (unused_presses_.empty()) return 0;
  const std::uint64_t number = unused_presses_.front().number;
  unused_presses_.pop_front();
  return number;
}

// NewWindow2(ppDisp, Cancel): what an object that has no NewWindow3 raises instead, without the
// address; nothing can be handed on, and the object's own window is refused as above.
void Browser::new_window_without_address(DISPPARAMS& params) {
  if (params.cArgs != 2 || !params.rgvarg) return;
  cancel_event(params.rgvarg[0]);
}

// The component's Ctrl+N opens its own window on the page shown, raising no event: it is taken
// here, before the component sees it, as the page's request for a window on that address.
void Browser::new_window_by_key() { sink_.new_window_requested(location_url()); }

// NavigateComplete2(pDisp, URL): the new top-level document exists and can take the text zoom.
void Browser::navigate_complete(DISPPARAMS& params) {
  if (params.cArgs != 2 || !params.rgvarg) return;
  if (!is_top_level(dispatch_argument(params.rgvarg[1]))) return;
  const Liveness::Watch alive = alive_.watch();
  sink_.top_level_load_committed();  // the server answered; may destroy this Browser
  if (!alive) return;
  apply_text_zoom();
  offer_focus();
}

bool Browser::take_focus() {
  if (!object_ || !component_) return false;
  auto page_has_focus = [this] {
    const HWND page = page_window();
    const HWND focus = GetFocus();
    return focus && (focus == page || IsChild(page, focus));
  };
  if (page_has_focus()) return true;
  // The object may call its site back from inside, whose owner may end this Browser; the object
  // and the site it is given are kept for the rest of the call.
  const Liveness::Watch alive = alive_.watch();
  const ComPtr<Site> site = shared(site_.get());
  const ComPtr<IOleObject> object = shared(object_.get());
  RECT r = client_rect();
  object->DoVerb(OLEIVERB_UIACTIVATE, nullptr, static_cast<IOleClientSite*>(site.get()), 0, window_, &r);
  if (!alive) return false;
  // An object that does not move the focus itself still shows its page in its innermost window.
  if (!page_has_focus()) {
    const HWND page = page_window();
    if (page && IsWindowVisible(page)) SetFocus(page);
  }
  return page_has_focus();
}

void Browser::offer_focus() {
  const HWND top = GetAncestor(window_, GA_ROOT);
  const HWND focus = GetFocus();
  if (!top || GetActiveWindow() != top) return;
  if (!focus || focus == top || (component_ && (focus == component_ || IsChild(component_, focus)))) take_focus();
}

// DocumentComplete(pDisp, URL): once for each frame, then for the top level.
void Browser::document_complete(DISPPARAMS& params) {
  if (params.cArgs != 2 || !params.rgvarg) return;
  IDispatch* source = dispatch_argument(params.rgvarg[1]);
  if (is_top_level(source)) {
    // An object that completes a document it never told committed has had its answer all the same.
    const Liveness::Watch alive = alive_.watch();
    sink_.top_level_load_committed();  // may destroy this Browser
    if (!alive) return;
  }
  std::string address = address_argument(params.rgvarg[0]);
  if (address.empty()) {
    // Without a text argument, the document's own browser (the frame's or ours) knows it.
    auto frame = query<IWebBrowser2>(source, IID_IWebBrowser2);
    if (!frame && is_top_level(source)) frame = shared(web_.get());
    Bstr url;
    if (frame && SUCCEEDED(frame->get_LocationURL(url.put()))) address = address_text(url.get());
  }
  sink_.document_complete(address);  // may destroy this Browser
}

// NavigateError(pDisp, URL, Frame, StatusCode, Cancel): a document could not be had. Only the
// top-level one's failure concerns the program; a frame's leaves the page as it is. An HTTP
// status means the server answered, which is no failure to reach the document. A load the sink
// had stopped (stop()) is the sink's to count.
// The component goes on to show its own error page, which Cancel left as it is allows.
void Browser::navigate_error(DISPPARAMS& params) {
  if (params.cArgs != 5 || !params.rgvarg) return;
  if (!is_top_level(dispatch_argument(params.rgvarg[4]))) return;
  const std::string address = address_argument(params.rgvarg[3]);
  if (address.empty() || address == cancelled_) return;
  if (stopped_) return;  // the sink's own stop, which it counts itself
  const VARIANT* status = unwrapped(params.rgvarg[1]);
  LONG code = 0;
  if (status->vt == VT_I4) code = status->lVal;
  else if (status->vt == (VT_BYREF | VT_I4) && status->plVal) code = *status->plVal;
  if (code >= 100 && code <= 599) {
    sink_.top_level_load_committed();  // the server answered; may destroy this Browser
    return;
  }
  // The system's own page says what failed, in the system's language.
  sink_.top_level_load_failed(address, tk::native::LoadFailure::kOther);  // may destroy this Browser
}

Browser* Browser::with_focus() {
  HWND focus = GetFocus();
  if (!focus) return nullptr;
  for (Browser* b : live_browsers()) {
    if (b->component_ && (focus == b->component_ || IsChild(b->component_, focus))) return b;
  }
  return nullptr;
}

std::string address_from_wide(std::wstring_view address) { return address_text(address.data(), address.size()); }

Result<std::unique_ptr<native::BrowserComponent>> create_web_browser(HWND browser_window, native::BrowserSink& sink) {
  if (!browser_window || !IsWindow(browser_window)) return Failure{ERROR_INVALID_WINDOW_HANDLE, "win32: no browser window"};
  auto browser = std::make_unique<Browser>(browser_window, sink);
  if (Result<void> started = browser->start(); !started) return started.failure();  // the destructor undoes what was done
  return std::unique_ptr<native::BrowserComponent>(std::move(browser));
}

void frame_window_activated(HWND top_level, bool active) {
  // Held for the calls: an object may end a browser from inside one.
  std::vector<ComPtr<IOleInPlaceActiveObject>> told;
  for (Browser* b : live_browsers()) {
    if (b->in(top_level)) told.push_back(shared(b->active_object()));
  }
  for (const auto& object : told) {
    if (object) object->OnFrameWindowActivate(active ? TRUE : FALSE);
  }
}

bool page_dialog_running() {
  return std::any_of(live_browsers().begin(), live_browsers().end(), [](Browser* b) { return b->dialog_running(); });
}

bool give_page_focus(HWND top_level) {
  for (Browser* b : live_browsers()) {
    if (b->in(top_level)) return b->take_focus();
  }
  return false;
}

HWND browser_focus_window(HWND browser_window) {
  for (Browser* b : live_browsers()) {
    if (b->window() == browser_window) return b->page_window();
  }
  return nullptr;
}

void note_browser_press(const MSG& message) {
  // The second press of a double click comes as WM_xBUTTONDBLCLK: it is the same click. A press
  // another program posts leaves the buttons' state as it was; which of the outer buttons is the
  // left one depends on whether the player swapped them.
  bool held = false;
  if (message.message == WM_LBUTTONDOWN) held = GetKeyState(VK_LBUTTON) < 0 || GetKeyState(VK_RBUTTON) < 0;
  else if (message.message == WM_MBUTTONDOWN) held = GetKeyState(VK_MBUTTON) < 0;
  if (!held || !message.hwnd) return;
  for (Browser* b : live_browsers()) {
    if (message.hwnd == b->window() || IsChild(b->window(), message.hwnd)) {
      b->pressed();
      return;
    }
  }
}

bool translate_browser_accelerator(MSG& message) {
  if (message.message < WM_KEYFIRST || message.message > WM_KEYLAST) return false;
  Browser* browser = Browser::with_focus();
  if (!browser) return false;
  if (message.message == WM_KEYDOWN && message.wParam == 'N' && GetKeyState(VK_CONTROL) < 0 &&
      GetKeyState(VK_MENU) >= 0) {
    browser->new_window_by_key();  // may destroy the browser
    return true;
  }
  // Held for the call: the page may close the browser's window from inside it.
  auto active = shared(browser->active_object());
  return active && active->TranslateAccelerator(&message) == S_OK;
}

}  // namespace tk::win32
