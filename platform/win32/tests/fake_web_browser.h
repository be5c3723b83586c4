// A stand-in for the WebBrowser object that the tests register under its class identifier for
// their own thread, so that the container's side of the embedding can be watched call by call and
// driven with the events that Wine's object never sends (DocumentComplete, frames, a document
// window that takes the focus). Its windows nest as the real object's do: "Shell Embedding" from
// the in-place activation on, and while a document is shown "Shell DocObject View" inside it and
// "Internet Explorer_Server" inside that, which each new document replaces. With `loads_pages` it
// also behaves as the real object with a server behind it: Navigate raises BeforeNavigate2 inside
// the call, and a top-level navigation that goes ahead commits its document on a later turn of
// the message loop. A page's request for a window raises NewWindow3 (or NewWindow2 alone, as older
// objects did), and the object opens that window itself unless the container cancels it.
#pragma once

#include <windows.h>
#include <exdisp.h>
#include <exdispid.h>
#include <mshtmhst.h>
#include <ole2.h>
#include <olectl.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace fake {

// Converts UTF-16 to UTF-8 for the log. The buffer takes 3 bytes for each UTF-16 unit, which is
// enough because a unit outside a surrogate pair needs at most 3 and a pair needs 4 for its two.
// The extra byte keeps the buffer non-empty. One unit holding U+00E9 gets 4 bytes, the call
// returns 2 and the string shrinks to 2. Empty text or a failed conversion gives an empty string.
inline std::string narrow_utf8(const std::wstring& text) {
  std::string out(static_cast<std::size_t>(text.size() * 3 + 1), '\0');
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                                    static_cast<int>(out.size()), nullptr, nullptr);
  out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return out;
}

// Every IWebBrowser2 call the container is not expected to make.
class WebBrowser2Stubs : public IWebBrowser2 {
 public:
  // Navigate, get_LocationURL, ExecWB, put_Offline and put_Silent have no stub here, so the class
  // stays abstract until WebBrowser supplies them.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GoBack() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GoForward() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GoHome() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GoSearch() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Refresh() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Refresh2(VARIANT*) override { return E_NOTIMPL; }
  // WebBrowser overrides this one a second time, to count the calls and run on_stop.
  HRESULT STDMETHODCALLTYPE Stop() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Application(IDispatch**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Parent(IDispatch**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Container(IDispatch**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Document(IDispatch**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_TopLevelContainer(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Type(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Left(LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Left(LONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Top(LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Top(LONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Width(LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Width(LONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Height(LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Height(LONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_LocationName(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Busy(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Quit() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ClientToWindow(int*, int*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE PutProperty(BSTR, VARIANT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetProperty(BSTR, VARIANT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Name(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_HWND(SHANDLE_PTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_FullName(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Path(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Visible(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Visible(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_StatusBar(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_StatusBar(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_StatusText(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_StatusText(BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ToolBar(int*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ToolBar(int) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_MenuBar(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_MenuBar(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_FullScreen(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_FullScreen(VARIANT_BOOL) override { return E_NOTIMPL; }
  // Navigation is recorded through Navigate alone. A container that used Navigate2 would get this
  // failure, and WebBrowser::navigated would stay as it was.
  HRESULT STDMETHODCALLTYPE Navigate2(VARIANT*, VARIANT*, VARIANT*, VARIANT*, VARIANT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryStatusWB(OLECMDID, OLECMDF*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ShowBrowserBar(VARIANT*, VARIANT*, VARIANT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ReadyState(READYSTATE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Offline(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Silent(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_RegisterAsBrowser(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_RegisterAsBrowser(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_RegisterAsDropTarget(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_RegisterAsDropTarget(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_TheaterMode(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_TheaterMode(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_AddressBar(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_AddressBar(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Resizable(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Resizable(VARIANT_BOOL) override { return E_NOTIMPL; }
};

// A frame's document as event sources name it: a dispatch object of its own.
class Frame final : public IDispatch {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Both interfaces come back as the same pointer, so a sink that compares the source of an
    // event with the object by identity sees a frame as different from WebBrowser::top_level().
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IDispatch)) return E_NOINTERFACE;
    *out = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs_; }  // lives on the test's stack
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }

 private:
  // Starts at one for the owner. Reaching zero frees nothing, so the Frame has to outlive every
  // pointer the sink keeps to it.
  ULONG refs_ = 1;
};

// How an event brings its address.
enum class UrlForm { kVariantByRef, kBstr, kBstrByRef };

class WebBrowser final : public IOleObject,
                         public IOleInPlaceObject,
                         public IOleInPlaceActiveObject,
                         public WebBrowser2Stubs,
                         public IConnectionPointContainer,
                         public IConnectionPoint,
                         public IPersistStreamInit {
 public:
  // What the container did, in order.
  std::vector<std::string> calls;
  DWORD misc_status = OLEMISC_SETCLIENTSITEFIRST;
  // What in-place activation and the events' Advise answer in place of doing it, when they fail.
  HRESULT activation_refusal = S_OK;
  HRESULT advise_refusal = S_OK;
  HWND frame_window = nullptr;  // from the in-place site's window context
  HWND frame_answer = nullptr;  // what the frame's and the in-place site's GetWindow answered
  HWND site_answer = nullptr;
  HWND window = nullptr;        // "Shell Embedding", made at in-place activation
  HWND view = nullptr;          // "Shell DocObject View" and "Internet Explorer_Server", while a
  HWND document = nullptr;      // document is shown
  bool loads_pages = false;
  std::vector<BOOL> frame_activations;  // OnFrameWindowActivate, in order
  int ui_activations = 0;               // times it became UI-active and told its frame
  bool ui_active = false;
  int alerts_open = 0;                  // the page's alerts whose modal loop runs
  bool tells_frame_of_dialogs = true;   // off: its dialogs come without EnableModeless
  bool owns_dialogs = true;             // off: its dialogs have no owner window
  bool torn_down_under_dialog = false;  // deactivated or closed while one ran
  // The flags the site's IDocHostUIHandler gave; kNoHostFlags when it gave none, kNoHostUi when
  // the site has no handler.
  static constexpr long long kNoHostFlags = -1, kNoHostUi = -2;
  long long host_flags = kNoHostUi;
  // What the document windows received of the player's input, in order: WM_KEYDOWN, WM_CHAR,
  // the buttons, WM_CONTEXTMENU.
  struct Input {
    // Just the handle as it was when the message came. A later document destroys that window, so
    // compare the value rather than use the window.
    HWND document;
    UINT message;
    WPARAM wparam;
  };
  std::vector<Input> input;
  std::function<void(const Input&)> on_input;  // the page's script, after the input is recorded
  std::function<void(const std::string&)> log;  // every event the object raises and every document it shows
  // Navigate's arguments.
  std::wstring navigated;
  VARTYPE flags_type = VT_ILLEGAL, target_type = VT_ILLEGAL, post_data_type = VT_ILLEGAL, headers_type = VT_ILLEGAL;
  LONG flags = -1;
  std::wstring location;
  std::vector<LONG> zoom_levels;  // ExecWB(OLECMDID_ZOOM, OLECMDEXECOPT_DONTPROMPTUSER) levels; -1 for other calls
  VARIANT_BOOL offline = 1, silent = 1;  // neither VARIANT_TRUE nor VARIANT_FALSE until set
  std::vector<UINT> keys;           // messages offered to TranslateAccelerator
  HRESULT accelerator_answer = S_OK;
  // Raises NewWindow3 for a page's window, as every object since the one of Windows XP SP2 does;
  // off, NewWindow2 alone, as older ones did.
  bool raises_new_window3 = true;
  // The windows of its own that the object opened: for a new-window request left uncancelled,
  // and for Ctrl+N, which it takes as its own accelerator and raises no event for.
  std::vector<std::wstring> own_windows;
  int stops = 0;                    // Stop calls
  std::function<void()> on_stop;    // the events a Stop raises, inside the call

  ULONG references() const { return refs_; }
  // The same pointer that QueryInterface gives for IID_IDispatch. The cast has to name a base,
  // because several bases bring their own IUnknown.
  IDispatch* top_level() { return static_cast<IWebBrowser2*>(this); }
  bool advised() const { return sink_ != nullptr; }

  // Reads an ambient property through the client site; false when the site does not answer it.
  bool ambient(DISPID id, VARIANT_BOOL& out) {
    // The container exposes ambient properties on the IDispatch of its client site, so this works
    // from SetClientSite on and stops once the site is set to null.
    IDispatch* ambients = nullptr;
    if (!site_ || FAILED(site_->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&ambients)))) return false;
    VARIANT result;
    VariantInit(&result);
    DISPPARAMS none{};
    const HRESULT hr = ambients->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr);
    ambients->Release();
    // An answer of another type counts as no answer. On every false return `out` keeps the value
    // the caller gave it.
    if (FAILED(hr) || result.vt != VT_BOOL) return false;
    out = result.boolVal;
    return true;
  }

  // BeforeNavigate2(pDisp, URL, Flags, TargetFrameName, PostData, Headers, Cancel); returns Cancel.
  VARIANT_BOOL before_navigate(IDispatch* source, const std::wstring& url, UrlForm form = UrlForm::kVariantByRef) {
    Arguments a;
    VARIANT_BOOL cancel = VARIANT_FALSE;
    a.cancel(&cancel);
    a.variant_ref(VT_BSTR);  // Headers
    a.variant_ref(VT_EMPTY);  // PostData
    a.variant_ref(VT_BSTR);  // TargetFrameName
    a.variant_ref(VT_I4);  // Flags
    a.url(url, form);
    a.dispatch(source);
    fire(DISPID_BEFORENAVIGATE2, a);
    return cancel;
  }
  // FileDownload(ActiveDocument, Cancel): the answer goes to the download prompt; returns Cancel.
  VARIANT_BOOL file_download(bool active_document) {
    Arguments a;
    VARIANT_BOOL cancel = VARIANT_FALSE;
    a.cancel(&cancel);
    a.boolean(active_document);
    fire(DISPID_FILEDOWNLOAD, a);
    return cancel;
  }
  // The top-level document at `url` commits: a new document window replaces the last one (the
  // view is made with the first), then NavigateComplete2 and DocumentComplete.
  void show_document(const std::wstring& url);
  // Posted to the embedding: the next document let through commits.
  static constexpr UINT kCommit = WM_APP + 0x51;
  void commit_later(const std::wstring& url) {
    committing_.push_back(url);
    if (window) PostMessageW(window, kCommit, 0, 0);
  }
  void commit_next() {
    if (committing_.empty()) return;
    const std::wstring url = committing_.front();
    committing_.erase(committing_.begin());
    AddRef();  // the container may end the object from inside the events
    show_document(url);
    Release();
  }
  // The component shows no document any more: its view and document windows go.
  void drop_document() {
    if (view && IsWindow(view)) DestroyWindow(view);
    view = document = nullptr;
    if (log) log("drops its document");
  }
  // The page navigates the top-level document itself (a link, a form, its script): BeforeNavigate2
  // from the object, and with `loads_pages` the document commits later unless it was cancelled.
  // Returns Cancel.
  VARIANT_BOOL page_navigates(const std::wstring& url) {
    const VARIANT_BOOL cancel = before_navigate(top_level(), url);
    if (log) log((cancel == VARIANT_FALSE ? "let through " : "cancelled ") + narrow_utf8(url));
    if (loads_pages && cancel == VARIANT_FALSE) commit_later(url);
    return cancel;
  }
  // NewWindow3(ppDisp, Cancel, dwFlags, bstrUrlContext, bstrUrl); returns Cancel.
  VARIANT_BOOL new_window3(const std::wstring& url, LONG flags = 0) {
    Arguments a;
    VARIANT_BOOL cancel = VARIANT_FALSE;
    IDispatch* made = nullptr;
    a.url(url, UrlForm::kBstr);
    a.url(location, UrlForm::kBstr);
    a.number(flags);
    a.cancel(&cancel);
    a.dispatch_out(&made);
    fire(DISPID_NEWWINDOW3, a);
    if (made) made->Release();  // no host of ours gives one
    return cancel;
  }
  // NewWindow2(ppDisp, Cancel); returns Cancel.
  VARIANT_BOOL new_window2() {
    Arguments a;
    VARIANT_BOOL cancel = VARIANT_FALSE;
    IDispatch* made = nullptr;
    a.cancel(&cancel);
    a.dispatch_out(&made);
    fire(DISPID_NEWWINDOW2, a);
    if (made) made->Release();
    return cancel;
  }
  // The page asks for a window on `url` (window.open, target=_blank): the object raises its event
  // and opens the window itself unless the container cancelled it.
  void page_opens_window(const std::wstring& url, LONG flags = 0) {
    const VARIANT_BOOL cancel = raises_new_window3 ? new_window3(url, flags) : new_window2();
    if (cancel == VARIANT_FALSE) open_own_window(url);
  }
  void open_own_window(const std::wstring& url) {
    own_windows.push_back(url);
    if (log) log("opens its own window on " + narrow_utf8(url));
  }
  void navigate_complete(IDispatch* source, const std::wstring& url) {
    Arguments a;
    a.url(url, UrlForm::kVariantByRef);
    a.dispatch(source);
    fire(DISPID_NAVIGATECOMPLETE2, a);
  }
  // A null `url` comes as an empty variant.
  void document_complete(IDispatch* source, const wchar_t* url) {
    Arguments a;
    if (url) a.url(url, UrlForm::kVariantByRef);
    else a.variant_ref(VT_EMPTY);
    a.dispatch(source);
    fire(DISPID_DOCUMENTCOMPLETE, a);
  }
  // NavigateError(pDisp, URL, Frame, StatusCode, Cancel); returns Cancel. The status is an
  // HRESULT of the download (INET_E_DOWNLOAD_FAILURE, say) or the HTTP status of the answer.
  VARIANT_BOOL navigate_error(IDispatch* source, const std::wstring& url, LONG status = 0x800C0008L) {
    Arguments a;
    VARIANT_BOOL cancel = VARIANT_FALSE;
    a.cancel(&cancel);
    a.variant_ref(VT_I4, status);
    a.variant_ref(VT_BSTR);
    a.url(url, UrlForm::kVariantByRef);
    a.dispatch(source);
    fire(DISPID_NAVIGATEERROR, a);
    return cancel;
  }

  // Becomes UI-active as the real object does, asked by its container (DoVerb) or when its page is
  // clicked: it tells its site and makes itself the frame's active object, and its page takes the
  // focus.
  HRESULT ui_activate() {
    if (!site_ || !window) return E_UNEXPECTED;
    IOleInPlaceSite* in_place = nullptr;
    if (FAILED(site_->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&in_place)))) return E_NOINTERFACE;
    in_place->OnUIActivate();
    IOleInPlaceFrame* frame = nullptr;
    IOleInPlaceUIWindow* document_window = nullptr;
    RECT where{}, clip{};
    OLEINPLACEFRAMEINFO info{};
    info.cb = sizeof info;
    if (SUCCEEDED(in_place->GetWindowContext(&frame, &document_window, &where, &clip, &info)) && frame) {
      frame->SetActiveObject(static_cast<IOleInPlaceActiveObject*>(this), L"stand-in");
    }
    if (frame) frame->Release();
    if (document_window) document_window->Release();
    in_place->Release();
    ui_active = true;
    ++ui_activations;
    if (log) log("UI-activates");
    SetFocus(document ? document : window);
    return S_OK;
  }

  // The page's alert(), as the real object shows it: its frame's modeless UI is disabled, the
  // dialog's own modal loop runs, owned by the top-level window, and the frame is enabled again.
  // Returns the dialog's answer.
  int show_alert(const wchar_t* text, const wchar_t* title) {
    IOleInPlaceFrame* frame = nullptr;
    IOleInPlaceSite* in_place = nullptr;
    if (site_ && SUCCEEDED(site_->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&in_place)))) {
      IOleInPlaceUIWindow* document_window = nullptr;
      RECT where{}, clip{};
      OLEINPLACEFRAMEINFO info{};
      info.cb = sizeof info;
      in_place->GetWindowContext(&frame, &document_window, &where, &clip, &info);
      if (document_window) document_window->Release();
      in_place->Release();
    }
    AddRef();  // the object lives through its own dialog
    if (frame && tells_frame_of_dialogs) frame->EnableModeless(FALSE);
    ++alerts_open;
    if (log) log("alert opens");
    const HWND owner = window && owns_dialogs ? GetAncestor(window, GA_ROOT) : nullptr;
    const int answer = MessageBoxW(owner, text, title, MB_OK);
    --alerts_open;
    if (log) log("alert closed with " + std::to_string(answer));
    if (frame && tells_frame_of_dialogs) frame->EnableModeless(TRUE);
    if (frame) frame->Release();
    Release();
    return answer;
  }

  // IUnknown, one identity for all the interfaces.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // IUnknown has to give the same pointer on every request, since COM compares objects by it.
    // The casts below pick one base for each interface, because a plain conversion to IUnknown or
    // IOleWindow would be ambiguous with so many bases.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IOleObject)) *out = static_cast<IOleObject*>(this);
    else if (IsEqualIID(iid, IID_IOleWindow) || IsEqualIID(iid, IID_IOleInPlaceObject))
      *out = static_cast<IOleInPlaceObject*>(this);
    else if (IsEqualIID(iid, IID_IOleInPlaceActiveObject)) *out = static_cast<IOleInPlaceActiveObject*>(this);
    else if (IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, IID_IWebBrowser) ||
             IsEqualIID(iid, IID_IWebBrowserApp) || IsEqualIID(iid, IID_IWebBrowser2))
      *out = static_cast<IWebBrowser2*>(this);
    else if (IsEqualIID(iid, IID_IConnectionPointContainer)) *out = static_cast<IConnectionPointContainer*>(this);
    else if (IsEqualIID(iid, IID_IPersist) || IsEqualIID(iid, IID_IPersistStreamInit))
      *out = static_cast<IPersistStreamInit*>(this);
    else return E_NOINTERFACE;
    // One count serves all the interfaces, so a reference taken through one may be released
    // through another.
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is kept in a local because the member is gone once the object has deleted itself.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  // IOleObject
  HRESULT STDMETHODCALLTYPE SetClientSite(IOleClientSite* site) override {
    calls.push_back(site ? "SetClientSite" : "SetClientSite(null)");
    // As the real object does, it asks the site how to show its documents.
    IDocHostUIHandler* host_ui = nullptr;
    if (site && SUCCEEDED(site->QueryInterface(IID_IDocHostUIHandler, reinterpret_cast<void**>(&host_ui))) && host_ui) {
      DOCHOSTUIINFO info{};
      info.cbSize = sizeof info;
      host_flags = SUCCEEDED(host_ui->GetHostInfo(&info)) ? static_cast<long long>(info.dwFlags) : kNoHostFlags;
      host_ui->Release();
    }
    if (site) site->AddRef();
    if (site_) site_->Release();
    site_ = site;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetClientSite(IOleClientSite** out) override {
    if (!out) return E_POINTER;
    *out = site_;
    if (site_) site_->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Close(DWORD) override {
    calls.push_back("Close");
    if (alerts_open > 0) torn_down_under_dialog = true;
    if (log) log("Close");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetClipboardData(DWORD, IDataObject**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DoVerb(LONG verb, LPMSG, IOleClientSite* site, LONG, HWND parent,
                                   LPCRECT position) override;
  HRESULT STDMETHODCALLTYPE EnumVerbs(IEnumOLEVERB**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Update() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE IsUpToDate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetUserClassID(CLSID* out) override {
    if (out) *out = CLSID_WebBrowser;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetUserType(DWORD, LPOLESTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetExtent(DWORD, SIZEL*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetExtent(DWORD, SIZEL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Advise(IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMiscStatus(DWORD, DWORD* out) override {
    if (!out) return E_POINTER;
    *out = misc_status;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }

  // IOleWindow, IOleInPlaceObject, IOleInPlaceActiveObject
  HRESULT STDMETHODCALLTYPE GetWindow(HWND* out) override {
    if (!out) return E_POINTER;
    *out = window;
    return window ? S_OK : E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE InPlaceDeactivate() override;
  HRESULT STDMETHODCALLTYPE UIDeactivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetObjectRects(LPCRECT position, LPCRECT) override {
    if (window && position) {
      MoveWindow(window, position->left, position->top, position->right - position->left,
                 position->bottom - position->top, TRUE);
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ReactivateAndUndo() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG message) override {
    keys.push_back(message ? message->message : 0);
    if (message && message->message == WM_KEYDOWN && message->wParam == 'N' && GetKeyState(VK_CONTROL) < 0 &&
        GetKeyState(VK_MENU) >= 0) {
      open_own_window(location);
      return S_OK;
    }
    return accelerator_answer;
  }
  HRESULT STDMETHODCALLTYPE OnFrameWindowActivate(BOOL active) override {
    frame_activations.push_back(active);
    if (log) log(active ? "OnFrameWindowActivate(TRUE)" : "OnFrameWindowActivate(FALSE)");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnDocWindowActivate(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE EnableModeless(BOOL) override { return S_OK; }

  // IWebBrowser2, what the container uses of it
  HRESULT STDMETHODCALLTYPE Navigate(BSTR url, VARIANT* flags_in, VARIANT* target, VARIANT* post_data,
                                     VARIANT* headers) override {
    // SysStringLen takes the length stored with the BSTR, so the text is not cut at a null
    // character inside it. A null address is recorded as an empty string.
    navigated.assign(url ? url : L"", url ? SysStringLen(url) : 0);
    flags_type = flags_in ? flags_in->vt : static_cast<VARTYPE>(VT_ILLEGAL);
    flags = flags_in && flags_in->vt == VT_I4 ? flags_in->lVal : -1;
    target_type = target ? target->vt : static_cast<VARTYPE>(VT_ILLEGAL);
    post_data_type = post_data ? post_data->vt : static_cast<VARTYPE>(VT_ILLEGAL);
    headers_type = headers ? headers->vt : static_cast<VARTYPE>(VT_ILLEGAL);
    if (log) log("Navigate " + narrow_utf8(navigated));
    // BeforeNavigate2 reaches the container before Navigate returns, so its handler has to cope
    // with running inside its own call. The Cancel answer is not passed on: Navigate returns S_OK
    // for a cancelled navigation too.
    if (loads_pages) page_navigates(navigated);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Stop() override {
    // Counted before on_stop runs, so a handler reached from there already sees this call in the
    // count.
    ++stops;
    if (on_stop) on_stop();
    return S_OK;
  }
  // The string is a new allocation that the caller has to free with SysFreeString. Before the
  // first document it has length zero.
  HRESULT STDMETHODCALLTYPE get_LocationURL(BSTR* out) override {
    if (!out) return E_POINTER;
    *out = SysAllocStringLen(location.data(), static_cast<UINT>(location.size()));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ExecWB(OLECMDID command, OLECMDEXECOPT option, VARIANT* in, VARIANT*) override {
    // A zoom request needs the command, the option and a VT_I4 argument together. Setting level 2
    // records 2; a zoom query with another option, or another command, records -1, so the list
    // keeps one entry for each call.
    const bool zoom = command == OLECMDID_ZOOM && option == OLECMDEXECOPT_DONTPROMPTUSER && in && in->vt == VT_I4;
    zoom_levels.push_back(zoom ? in->lVal : -1);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Offline(VARIANT_BOOL value) override {
    offline = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Silent(VARIANT_BOOL value) override {
    silent = value;
    return S_OK;
  }

  // IConnectionPointContainer and IConnectionPoint: the one event interface.
  HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID iid, IConnectionPoint** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!IsEqualIID(iid, DIID_DWebBrowserEvents2)) return CONNECT_E_NOCONNECTION;
    *out = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* out) override {
    if (out) *out = DIID_DWebBrowserEvents2;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** out) override {
    return QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(out));
  }
  HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override {
    if (!sink || !cookie) return E_POINTER;
    if (FAILED(advise_refusal)) return advise_refusal;
    if (sink_) return CONNECT_E_ADVISELIMIT;
    if (FAILED(sink->QueryInterface(DIID_DWebBrowserEvents2, reinterpret_cast<void**>(&sink_)))) {
      sink_ = nullptr;
      return CONNECT_E_CANNOTCONNECT;
    }
    calls.push_back("Advise");
    *cookie = kCookie;
    return S_OK;
  }
  // IOleObject::Unadvise too, which shares the signature; no OLE advise is ever made.
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override {
    if (cookie != kCookie || !sink_) return CONNECT_E_NOCONNECTION;
    calls.push_back("Unadvise");
    sink_->Release();
    sink_ = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }

  // IPersistStreamInit
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* out) override {
    if (out) *out = CLSID_WebBrowser;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsDirty() override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE Load(LPSTREAM) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Save(LPSTREAM, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE InitNew() override {
    calls.push_back("InitNew");
    return S_OK;
  }

 private:
  // A fixed value is enough because Advise accepts a single sink.
  static constexpr DWORD kCookie = 7;

  // Event arguments, pushed last first as DISPPARAMS holds them.
  class Arguments {
   public:
    Arguments() {
      values_.reserve(kMax);
      inner_.reserve(kMax);
    }
    ~Arguments() {
      for (VARIANT& v : inner_) VariantClear(&v);
      for (VARIANT& v : values_) {
        if (!(v.vt & VT_BYREF)) VariantClear(&v);
      }
    }
    void cancel(VARIANT_BOOL* flag) {
      VARIANT& v = next();
      v.vt = VT_BYREF | VT_BOOL;
      v.pboolVal = flag;
    }
    void variant_ref(VARTYPE type, LONG number = 0) {
      VARIANT& in = inner();
      in.vt = type;
      if (type == VT_BSTR) in.bstrVal = SysAllocString(L"");
      if (type == VT_I4) in.lVal = number;
      VARIANT& v = next();
      v.vt = VT_BYREF | VT_VARIANT;
      v.pvarVal = &in;
    }
    void url(const std::wstring& text, UrlForm form) {
      BSTR s = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
      if (form == UrlForm::kBstr) {
        VARIANT& v = next();
        v.vt = VT_BSTR;
        v.bstrVal = s;
        return;
      }
      VARIANT& in = inner();
      in.vt = VT_BSTR;
      in.bstrVal = s;
      VARIANT& v = next();
      if (form == UrlForm::kBstrByRef) {
        v.vt = VT_BYREF | VT_BSTR;
        v.pbstrVal = &in.bstrVal;
      } else {
        v.vt = VT_BYREF | VT_VARIANT;
        v.pvarVal = &in;
      }
    }
    void number(LONG value) {
      VARIANT& v = next();
      v.vt = VT_I4;
      v.lVal = value;
    }
    // An object the container may give back, such as the new window's browser.
    void dispatch_out(IDispatch** out) {
      VARIANT& v = next();
      v.vt = VT_BYREF | VT_DISPATCH;
      v.ppdispVal = out;
    }
    void boolean(bool value) {
      VARIANT& v = next();
      v.vt = VT_BOOL;
      v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    }
    void dispatch(IDispatch* source) {
      VARIANT& v = next();
      v.vt = VT_DISPATCH;
      v.pdispVal = source;
      if (source) source->AddRef();
    }
    DISPPARAMS params() {
      DISPPARAMS p{};
      p.rgvarg = values_.data();
      p.cArgs = static_cast<UINT>(values_.size());
      return p;
    }

   private:
    // Both vectors reserve this many. BeforeNavigate2 is the longest event here: 7 arguments and,
    // with the address by reference, 5 inner variants. An event with more than 8 of either needs a
    // larger value.
    static constexpr std::size_t kMax = 8;  // no reallocation: the by-reference pointers stay good
    VARIANT& next() {
      values_.emplace_back();
      VariantInit(&values_.back());
      return values_.back();
    }
    VARIANT& inner() {
      inner_.emplace_back();
      VariantInit(&inner_.back());
      return inner_.back();
    }
    std::vector<VARIANT> values_;
    std::vector<VARIANT> inner_;
  };

  static const char* event_name(DISPID id) {
    switch (id) {
      case DISPID_BEFORENAVIGATE2: return "BeforeNavigate2";
      case DISPID_NAVIGATECOMPLETE2: return "NavigateComplete2";
      case DISPID_DOCUMENTCOMPLETE: return "DocumentComplete";
      case DISPID_NAVIGATEERROR: return "NavigateError";
      case DISPID_FILEDOWNLOAD: return "FileDownload";
      case DISPID_NEWWINDOW2: return "NewWindow2";
      case DISPID_NEWWINDOW3: return "NewWindow3";
      default: return "event";
    }
  }

  void fire(DISPID id, Arguments& arguments) {
    // Logged even when no sink is advised, so the log shows what the object raised, not what the
    // container received.
    if (log) log(event_name(id));
    if (!sink_) return;
    // As event sources do: both ends stay alive for the call, whatever the sink does.
    AddRef();
    // The sink may call Unadvise from inside the event, which sets sink_ to null. The local copy
    // and its extra reference make the Release after the call go to the right object.
    IDispatch* sink = sink_;
    sink->AddRef();
    DISPPARAMS p = arguments.params();
    // Synchronous, and the result is ignored: the answers come back through the by-reference
    // arguments before this returns.
    sink->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &p, nullptr, nullptr, nullptr);
    sink->Release();
    // May delete the object if the container let go of it during the event, so no member may be
    // used after this.
    Release();
  }

  // The first reference belongs to the creator; for objects made by Registration that is its made_
  // list.
  ULONG refs_ = 1;
  // Addresses of navigations let through that have not committed yet, oldest first.
  // InPlaceDeactivate empties it.
  std::vector<std::wstring> committing_;
  IOleClientSite* site_ = nullptr;
  IDispatch* sink_ = nullptr;
};

inline LRESULT CALLBACK embedding_proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  // Null while the window is being created, because make_child stores the pointer after
  // CreateWindowExW returns. Messages sent during creation therefore take the default path.
  auto* self = reinterpret_cast<WebBrowser*>(GetWindowLongPtrW(w, GWLP_USERDATA));
  if (m == WebBrowser::kCommit && self) {
    self->commit_next();
    return 0;
  }
  return DefWindowProcW(w, m, wp, lp);
}

// The page: it takes the focus when clicked, as a page does, shows its address, and lets its
// script see the player's input.
inline LRESULT CALLBACK document_proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  auto* self = reinterpret_cast<WebBrowser*>(GetWindowLongPtrW(w, GWLP_USERDATA));
  switch (m) {
    case WM_LBUTTONDOWN:
      if (self && !self->ui_active) self->ui_activate();
      SetFocus(w);
      [[fallthrough]];
    case WM_KEYDOWN:
    case WM_CHAR:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_CONTEXTMENU:
      if (self) {
        const WebBrowser::Input in{w, m, wp};
        self->input.push_back(in);
        if (self->log) {
          static const std::pair<UINT, const char*> kNames[] = {{WM_LBUTTONDOWN, "WM_LBUTTONDOWN"}, {WM_KEYDOWN, "WM_KEYDOWN"},
                                                               {WM_CHAR, "WM_CHAR"}, {WM_RBUTTONDOWN, "WM_RBUTTONDOWN"},
                                                               {WM_RBUTTONUP, "WM_RBUTTONUP"}, {WM_CONTEXTMENU, "WM_CONTEXTMENU"}};
          for (const auto& [id, name] : kNames) {
            if (id == m) self->log(std::string("page got ") + name + " " + std::to_string(wp));
          }
        }
        if (self->on_input) self->on_input(in);
      }
      break;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(w, &paint);
      RECT r;
      GetClientRect(w, &r);
      HBRUSH brush = CreateSolidBrush(RGB(0xE8, 0xF0, 0xFF));
      FillRect(dc, &r, brush);
      DeleteObject(brush);
      if (self) {
        const std::wstring text = L"stand-in page: " + self->location;
        SetBkMode(dc, TRANSPARENT);
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
      }
      EndPaint(w, &paint);
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(w, m, wp, lp);
}

inline bool register_window_classes() {
  // Runs once per process, because registering a class name a second time would fail. The outcome
  // is cached, a failure included, and later calls do not try again.
  static const bool registered = [] {
    const std::pair<const wchar_t*, WNDPROC> classes[] = {{L"Shell Embedding", embedding_proc},
                                                          {L"Shell DocObject View", DefWindowProcW},
                                                          {L"Internet Explorer_Server", document_proc}};
    for (const auto& [name, proc] : classes) {
      WNDCLASSW wc{};
      wc.lpfnWndProc = proc;
      // The same module handle that make_child passes to CreateWindowExW, which looks up the class
      // by name and module.
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
      wc.lpszClassName = name;
      if (!RegisterClassW(&wc)) return false;
    }
    return true;
  }();
  return registered;
}

inline HWND make_child(const wchar_t* window_class, HWND parent, const RECT& r, WebBrowser* self) {
  // The rectangle is in the parent's client coordinates. WS_CLIPCHILDREN keeps a window from
  // painting over the one nested inside it.
  HWND w = CreateWindowExW(0, window_class, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, r.left, r.top,
                           r.right - r.left, r.bottom - r.top, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
  // This is how the window procedures find their object. The pointer holds no reference, so the
  // object has to outlive its windows.
  if (w) SetWindowLongPtrW(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  return w;
}

inline void WebBrowser::show_document(const std::wstring& url) {
  // Before activation and after InPlaceDeactivate there is nothing to show a document in, so no
  // event is raised and `location` stays as it was.
  if (!window) return;
  RECT r{};
  GetClientRect(window, &r);
  // The view is kept from one document to the next and made again after drop_document, filling the
  // client area of the embedding.
  if (!view || !IsWindow(view)) view = make_child(L"Shell DocObject View", window, r, this);
  // The old document window goes before the new one is made, so if it had the focus, the container
  // has to set the focus anew for each document.
  if (document && IsWindow(document)) DestroyWindow(document);
  document = view ? make_child(L"Internet Explorer_Server", view, r, this) : nullptr;
  // Set before the events, so a handler that asks for get_LocationURL already gets the new
  // address.
  location = url;
  if (log) log("shows " + narrow_utf8(url));
  navigate_complete(top_level(), url);
  document_complete(top_level(), url.c_str());
}

inline HRESULT WebBrowser::DoVerb(LONG verb, LPMSG, IOleClientSite* site, LONG, HWND parent, LPCRECT position) {
  if (verb == OLEIVERB_UIACTIVATE) return ui_activate();
  if (verb != OLEIVERB_INPLACEACTIVATE || !site || !parent || !position) return E_INVALIDARG;
  calls.push_back("DoVerb");
  if (FAILED(activation_refusal)) return activation_refusal;
  IOleInPlaceSite* in_place = nullptr;
  if (FAILED(site->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&in_place)))) return E_NOINTERFACE;
  HRESULT hr = in_place->CanInPlaceActivate();
  if (hr == S_OK) hr = in_place->OnInPlaceActivate();
  IOleInPlaceFrame* frame = nullptr;
  IOleInPlaceUIWindow* document_window = nullptr;
  RECT where{}, clip{};
  OLEINPLACEFRAMEINFO info{};
  info.cb = sizeof info;
  if (SUCCEEDED(hr)) hr = in_place->GetWindowContext(&frame, &document_window, &where, &clip, &info);
  if (SUCCEEDED(hr) && !frame) hr = E_FAIL;
  if (SUCCEEDED(hr)) {
    frame_window = info.hwndFrame;
    frame->GetWindow(&frame_answer);
    in_place->GetWindow(&site_answer);
    window = register_window_classes() ? make_child(L"Shell Embedding", parent, *position, this) : nullptr;
    if (!window) hr = E_FAIL;
  }
  if (frame) frame->Release();
  if (document_window) document_window->Release();
  in_place->Release();
  return hr;
}

inline HRESULT WebBrowser::InPlaceDeactivate() {
  calls.push_back("InPlaceDeactivate");
  if (alerts_open > 0) torn_down_under_dialog = true;
  ui_active = false;
  if (window) DestroyWindow(window);
  window = view = document = nullptr;
  committing_.clear();
  IOleInPlaceSite* in_place = nullptr;
  if (site_ && SUCCEEDED(site_->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&in_place)))) {
    in_place->OnInPlaceDeactivate();
    in_place->Release();
  }
  return S_OK;
}

// Makes CoCreateInstance of the WebBrowser class on this thread give a new fake, kept here with
// a reference of its own so that the test can look at it after the container let go.
class Registration final : public IClassFactory {
 public:
  Registration() {
    registered_ = SUCCEEDED(CoRegisterClassObject(CLSID_WebBrowser, static_cast<IClassFactory*>(this),
                                                  CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie_));
  }
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;
  ~Registration() {
    if (registered_) CoRevokeClassObject(cookie_);
    for (WebBrowser* b : made_) b->Release();
  }
  bool registered() const { return registered_; }
  const std::vector<WebBrowser*>& made() const { return made_; }
  DWORD misc_status = OLEMISC_SETCLIENTSITEFIRST;  // for the next objects made
  HRESULT creation_refusal = S_OK;                  // what making the next objects answers instead
  std::function<void(WebBrowser&)> on_made;        // sets each object up as it is made

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IClassFactory)) return E_NOINTERFACE;
    *out = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }  // lives as long as the test
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    if (FAILED(creation_refusal)) return creation_refusal;
    auto* b = new WebBrowser;
    b->misc_status = misc_status;
    if (on_made) on_made(*b);
    const HRESULT hr = b->QueryInterface(iid, out);
    made_.push_back(b);  // keeps the first reference
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

 private:
  // Meaningful only while registered_ is true, which is why the destructor tests that first.
  DWORD cookie_ = 0;
  bool registered_ = false;
  std::vector<WebBrowser*> made_;
};

}  // namespace fake
