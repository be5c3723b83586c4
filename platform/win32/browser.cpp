// The WebBrowser object in an OLE container of our own: one site object serves as its client
// site, in-place site and frame, answers its ambient properties and receives its events. The
// object makes its own windows below the browser window (the component window it creates there,
// and the document view and document windows below that while a document is shown).
#include "platform/win32/browser.h"

#include <exdisp.h>
#include <exdispid.h>
#include <idispids.h>
#include <docobj.h>
#include <ole2.h>
#include <olectl.h>
#include <oleidl.h>
#include <shobjidl.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/text.h"
#include "platform/win32/codepage.h"
#include "platform/win32/holders.h"
#include "platform/win32/host_ui.h"

namespace tk::win32 {
namespace {

using native::BrowserSink;
using native::Handle;
using native::Liveness;
using native::Size;

// A new reference to what `p` points at.
template <typename T>
ComPtr<T> shared(T* p) {
  ComPtr<T> held;
  if (p) p->AddRef();
  held.reset(p);
  return held;
}

template <typename U, typename T>
ComPtr<U> query(T* from, REFIID iid) {
  ComPtr<U> out;
  if (from) from->QueryInterface(iid, out.put_void());
  return out;
}

// A BSTR that is freed with the string allocator.
class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(const std::wstring& text)
      : s_(SysAllocStringLen(text.data(), static_cast<UINT>(std::min<std::size_t>(text.size(), UINT_MAX)))) {}
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  ~Bstr() { SysFreeString(s_); }
  BSTR get() const { return s_; }
  BSTR* put() {
    SysFreeString(std::exchange(s_, nullptr));
    return &s_;
  }

 private:
  BSTR s_ = nullptr;
};

class Variant {
 public:
  Variant() { VariantInit(&v_); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  ~Variant() { VariantClear(&v_); }
  VARIANT* get() { return &v_; }

 private:
  VARIANT v_;
};

// A replacement character, or a best-fit look-alike, would make the address name another resource.
std::string address_text(const wchar_t* text, std::size_t length) {
  std::string out;
  std::size_t run_start = 0;
  auto flush_run = [&](std::size_t end) {
    if (end > run_start) out += narrow(std::wstring_view(text + run_start, end - run_start), kChineseCodePage);
  };
  for (std::size_t i = 0; i < length;) {
    const std::size_t width = (IS_HIGH_SURROGATE(text[i]) && i + 1 < length && IS_LOW_SURROGATE(text[i + 1])) ? 2 : 1;
    char bytes[8];
    BOOL lost = FALSE;
    const int n = WideCharToMultiByte(kChineseCodePage, WC_NO_BEST_FIT_CHARS, text + i, static_cast<int>(width), bytes,
                                      sizeof bytes, nullptr, &lost);
    if (n <= 0 || lost) {
      flush_run(i);
      const std::string utf8 = narrow(std::wstring_view(text + i, width), kUtf8CodePage);
      static constexpr char kHex[] = "0123456789ABCDEF";
      for (unsigned char c : utf8) {
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
      }
      run_start = i + width;
    }
    i += width;
  }
  flush_run(length);
  return out;
}

std::string address_text(BSTR text) { return text ? address_text(text, SysStringLen(text)) : std::string(); }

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

// The text of an event argument, which may come by value or by reference, or wrapped in a
// variant by reference.
const VARIANT* unwrapped(const VARIANT& v) {
  if (v.vt == (VT_BYREF | VT_VARIANT) && v.pvarVal) return v.pvarVal;
  return &v;
}

std::string address_argument(const VARIANT& argument) {
  const VARIANT* v = unwrapped(argument);
  if (v->vt == VT_BSTR) return address_text(v->bstrVal);
  if (v->vt == (VT_BYREF | VT_BSTR) && v->pbstrVal) return address_text(*v->pbstrVal);
  return {};
}

IDispatch* dispatch_argument(const VARIANT& argument) {
  const VARIANT* v = unwrapped(argument);
  if (v->vt == VT_DISPATCH) return v->pdispVal;
  if (v->vt == (VT_BYREF | VT_DISPATCH) && v->ppdispVal) return *v->ppdispVal;
  return nullptr;
}

// Writes VARIANT_TRUE through an event's Cancel argument, which comes by reference.
void cancel_event(VARIANT& argument) {
  VARIANT* v = &argument;
  if (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal) v = v->pvarVal;
  if (v->vt == (VT_BYREF | VT_BOOL) && v->pboolVal) *v->pboolVal = VARIANT_TRUE;
}

bool same_object(IUnknown* a, IUnknown* b) {
  if (!a || !b) return false;
  ComPtr<IUnknown> ia = query<IUnknown>(a, IID_IUnknown);
  ComPtr<IUnknown> ib = query<IUnknown>(b, IID_IUnknown);
  return ia && ia.get() == ib.get();
}

class Browser;

// IOleWindow's GetWindow is one method for the in-place site and for the frame, which answer with
// different windows; each interface reaches its own through one of these layers.
class InPlaceSiteWindow : public IOleInPlaceSite {
 public:
  HRESULT STDMETHODCALLTYPE GetWindow(HWND* out) final { return site_window(out); }

 protected:
  virtual HRESULT site_window(HWND* out) = 0;
};
class FrameWindow : public IOleInPlaceFrame {
 public:
  HRESULT STDMETHODCALLTYPE GetWindow(HWND* out) final { return frame_window(out); }

 protected:
  virtual HRESULT frame_window(HWND* out) = 0;
};

// The container side of the embedding. Its lifetime is COM's: the object keeps references to
// it (as client site and as event sink) that may outlive the Browser, so the Browser detaches
// itself as its teardown starts, before it closes the object, and every later call (those the
// object makes on its way out among them) finds no owner. Whether the Browser itself is still
// there after a call out of it is its own liveness token's to tell.
class Site final : public IOleClientSite, public InPlaceSiteWindow, public FrameWindow, public IDispatch {
 public:
  Site(Browser* owner, HWND window) : owner_(owner), window_(window), host_ui_(make_host_ui_handler(window)) {}

  void detach() {
    owner_ = nullptr;
    active_.reset();
  }
  IOleInPlaceActiveObject* active_object() const { return active_.get(); }

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  // IOleClientSite
  HRESULT STDMETHODCALLTYPE SaveObject() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetContainer(IOleContainer** out) override {
    if (out) *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE ShowObject() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnShowWindow(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() override { return E_NOTIMPL; }

  // IOleWindow: the in-place site's window is the browser window, in which the object makes its
  // own; the frame's is the top-level window, whose activation the object is told of.
  HRESULT site_window(HWND* out) override {
    if (!out) return E_POINTER;
    *out = window_;
    return S_OK;
  }
  HRESULT frame_window(HWND* out) override {
    if (!out) return E_POINTER;
    *out = GetAncestor(window_, GA_ROOT);
    return *out ? S_OK : E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

  // IOleInPlaceSite
  HRESULT STDMETHODCALLTYPE CanInPlaceActivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnInPlaceActivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnUIActivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, RECT* position,
                                             RECT* clip, OLEINPLACEFRAMEINFO* info) override;
  HRESULT STDMETHODCALLTYPE Scroll(SIZE) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OnUIDeactivate(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnInPlaceDeactivate() override {
    active_.reset();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DiscardUndoState() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE DeactivateAndUndo() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnPosRectChange(LPCRECT position) override;

  // IOleInPlaceUIWindow and IOleInPlaceFrame: no tool space, menus or status line of ours.
  HRESULT STDMETHODCALLTYPE GetBorder(LPRECT) override { return INPLACE_E_NOTOOLSPACE; }
  HRESULT STDMETHODCALLTYPE RequestBorderSpace(LPCBORDERWIDTHS) override { return INPLACE_E_NOTOOLSPACE; }
  HRESULT STDMETHODCALLTYPE SetBorderSpace(LPCBORDERWIDTHS) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetActiveObject(IOleInPlaceActiveObject* object, LPCOLESTR) override {
    active_ = shared(owner_ ? object : nullptr);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE RemoveMenus(HMENU) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetStatusText(LPCOLESTR) override { return S_OK; }
  // The object shows a modal dialog of its own (a page's alert, confirm or prompt, its download
  // prompt) between a FALSE and a TRUE here.
  HRESULT STDMETHODCALLTYPE EnableModeless(BOOL enable) override;
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }

  // IDispatch: ambient properties (read with DISPATCH_PROPERTYGET, negative identifiers) and
  // the DWebBrowserEvents2 events share one Invoke; their identifiers never meet.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (count) *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO*, UINT*) override;

 private:
  ~Site() = default;

  Browser* owner_;
  HWND window_;
  ULONG refs_ = 1;
  ComPtr<IOleInPlaceActiveObject> active_;
  ComPtr<IDocHostUIHandler> host_ui_;  // a separate object, asked for through the site
};

class Browser final : public native::BrowserComponent {
 public:
  Browser(HWND browser_window, BrowserSink& sink) : window_(browser_window), sink_(sink) {}
  ~Browser() override;
  Result<void> start();

  Handle component_window() const override { return reinterpret_cast<Handle>(component_); }
  void navigate(const std::string& address) override;
  std::string location_url() const override;
  void set_text_zoom(int level) override;
  void set_offline(bool offline) override;
  void set_silent(bool silent) override;
  void resize(Size client) override;
  void stop() override;

  // Called by the site.
  bool ambient(DISPID id, VARIANT& out) const;
  void before_navigate(DISPPARAMS& params);
  void navigate_complete(DISPPARAMS& params);
  void document_complete(DISPPARAMS& params);
  void navigate_error(DISPPARAMS& params);
  void file_download(DISPPARAMS& params);
  void modeless(bool enable) {
    if (!enable) ++dialogs_;
    else if (dialogs_ > 0) --dialogs_;
  }
  bool dialog_running() const { return dialogs_ > 0; }
  void new_window(DISPPARAMS& params);
  void new_window_without_address(DISPPARAMS& params);
  // The player asked the page for a new window with the component's own key (Ctrl+N).
  void new_window_by_key();
  // The player pressed a button in the browser window or below it.
  void pressed();
  RECT client_rect() const;
  void apply_rect(const RECT& position);

  // The browser holding the keyboard focus, if any.
  static Browser* with_focus();
  // Gives the page the keyboard focus as a host does, by UI-activating the object, which puts it
  // into its document window; true when the focus is in the page afterwards.
  bool take_focus();
  // A new top-level document is shown: while its window is active with the focus on nothing inside
  // it (a new window, or the last document went with the focus) or on the component around the
  // page, the page takes it.
  void offer_focus();
  HWND window() const { return window_; }
  // The innermost first child of the component window: the document window while a document is
  // shown, else the component window itself.
  HWND page_window() const {
    HWND page = component_;
    while (HWND inner = page ? GetWindow(page, GW_CHILD) : nullptr) page = inner;
    return page;
  }
  bool in(HWND top_level) const { return GetAncestor(window_, GA_ROOT) == top_level; }
  IOleInPlaceActiveObject* active_object() const {
    IOleInPlaceActiveObject* given = site_ ? site_->active_object() : nullptr;
    return given ? given : in_place_active_.get();
  }

 private:
  bool is_top_level(IDispatch* event_source) const { return same_object(event_source, object_.get()); }
  void apply_text_zoom();
  void tear_down();
  // A top-level load let through: the sink bounds its wait for an answer.
  void load_started(const std::string& address);
  // The number of the oldest press that is recent and has opened no window yet, which it now has;
  // 0 when there is none.
  std::uint64_t take_press();
  void forget_old_presses();

  HWND window_;
  BrowserSink& sink_;
  HWND component_ = nullptr;
  ComPtr<Site> site_;
  ComPtr<IOleObject> object_;
  ComPtr<IOleInPlaceObject> in_place_;
  ComPtr<IOleInPlaceActiveObject> in_place_active_;
  ComPtr<IWebBrowser2> web_;
  ComPtr<IConnectionPoint> events_;
  DWORD cookie_ = 0;
  bool activated_ = false;
  bool site_set_ = false;
  // The last top-level address our sink cancelled, until it allows that address again: an error
  // the component reports for it is our own cancellation, not a failure to reach it.
  std::string cancelled_;
  struct Press {
    std::uint64_t number;
    DWORD at;  // tick count
  };
  std::deque<Press> unused_presses_;
  // The sink stopped the top-level load (stop()), until the next one starts: a NavigateError the
  // stop brings for it is the sink's own doing, which it counts itself.
  bool stopped_ = false;
  // Top-level BeforeNavigate2 events heard, to tell whether one came inside our own Navigate.
  unsigned top_level_decisions_ = 0;
  int text_zoom_ = 2;
  int dialogs_ = 0;  // the object's own modal dialogs running
  bool offline_ = false;
  bool silent_ = false;
  Liveness alive_;
};

std::vector<Browser*>& live_browsers() {
  static std::vector<Browser*> browsers;
  return browsers;
}

// --- the site ------------------------------------------------------------------------------------

HRESULT Site::EnableModeless(BOOL enable) {
  if (owner_) owner_->modeless(enable != FALSE);
  return S_OK;
}

HRESULT Site::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IOleClientSite)) {
    *out = static_cast<IOleClientSite*>(this);
  } else if (IsEqualIID(iid, IID_IOleWindow) || IsEqualIID(iid, IID_IOleInPlaceSite)) {
    *out = static_cast<IOleInPlaceSite*>(this);
  } else if (IsEqualIID(iid, IID_IOleInPlaceUIWindow) || IsEqualIID(iid, IID_IOleInPlaceFrame)) {
    *out = static_cast<IOleInPlaceFrame*>(this);
  } else if (IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, DIID_DWebBrowserEvents2)) {
    *out = static_cast<IDispatch*>(this);
  } else if (IsEqualIID(iid, IID_IDocHostUIHandler) && host_ui_) {
    *out = host_ui_.get();
    host_ui_->AddRef();
    return S_OK;
  } else {
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

HRESULT Site::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, RECT* position, RECT* clip,
                               OLEINPLACEFRAMEINFO* info) {
  if (!frame || !document || !position || !clip || !info) return E_POINTER;
  *frame = static_cast<IOleInPlaceFrame*>(this);
  AddRef();
  *document = nullptr;  // the frame is the document window too
  RECT r{};
  GetClientRect(window_, &r);
  *position = r;
  *clip = r;
  info->fMDIApp = FALSE;
  info->hwndFrame = GetAncestor(window_, GA_ROOT);
  info->haccel = nullptr;
  info->cAccelEntries = 0;
  return S_OK;
}

HRESULT Site::OnPosRectChange(LPCRECT position) {
  if (owner_ && position) owner_->apply_rect(*position);
  return S_OK;
}

HRESULT Site::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*) {
  if (!owner_) return DISP_E_MEMBERNOTFOUND;
  if (flags & DISPATCH_PROPERTYGET) {
    if (!result) return E_POINTER;
    VariantInit(result);
    return owner_->ambient(id, *result) ? S_OK : DISP_E_MEMBERNOTFOUND;
  }
  if (!params) return DISP_E_PARAMNOTOPTIONAL;
  // A handler may end the Browser (by closing its window) inside the call below, which lets go
  // of every reference to this site but the one taken here; the object firing the event keeps
  // itself alive for the call, as event sources do, and `owner_` is null for whatever it sends
  // afterwards.
  //
  // The sink never hears engine_ended from here: this component's engine runs inside our own
  // process, on this thread, so there is no separate engine whose end could be reported; were it
  // to fail, the process would go with it.
  AddRef();
  HRESULT hr = S_OK;
  switch (id) {
    case DISPID_BEFORENAVIGATE2:
      owner_->before_navigate(*params);
      break;
    case DISPID_NAVIGATECOMPLETE2:
      owner_->navigate_complete(*params);
      break;
    case DISPID_DOCUMENTCOMPLETE:
      owner_->document_complete(*params);
      break;
    case DISPID_NAVIGATEERROR:
      owner_->navigate_error(*params);
      break;
    case DISPID_FILEDOWNLOAD:
      owner_->file_download(*params);
      break;
    case DISPID_NEWWINDOW3:
      owner_->new_window(*params);
      break;
    case DISPID_NEWWINDOW2:
      owner_->new_window_without_address(*params);
      break;
    default:
      hr = DISP_E_MEMBERNOTFOUND;
      break;
  }
  Release();
  return hr;
}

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
  sink_.top_level_load_failed(address);  // may destroy this Browser
}

Browser* Browser::with_focus() {
  HWND focus = GetFocus();
  if (!focus) return nullptr;
  for (Browser* b : live_browsers()) {
    if (b->component_ && (focus == b->component_ || IsChild(b->component_, focus))) return b;
  }
  return nullptr;
}

}  // namespace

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
