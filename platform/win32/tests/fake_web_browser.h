// A stand-in for the WebBrowser object that the tests register under its class identifier for
// their own thread, so that the container's side of the embedding can be watched call by call and
// driven with the events that Wine's object never sends (DocumentComplete, frames, a document
// window that takes the focus).
#pragma once

#include <windows.h>
#include <exdisp.h>
#include <exdispid.h>
#include <ole2.h>
#include <olectl.h>

#include <functional>
#include <string>
#include <vector>

namespace fake {

// Every IWebBrowser2 call the container is not expected to make.
class WebBrowser2Stubs : public IWebBrowser2 {
 public:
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
  HWND frame_window = nullptr;  // from the in-place site's window context
  HWND window = nullptr;        // the object's own window, made at in-place activation
  HWND document = nullptr;      // a window inside it, as a shown document has
  // Navigate's arguments.
  std::wstring navigated;
  VARTYPE flags_type = VT_ILLEGAL, target_type = VT_ILLEGAL, post_data_type = VT_ILLEGAL, headers_type = VT_ILLEGAL;
  LONG flags = -1;
  std::wstring location;
  std::vector<LONG> zoom_levels;  // ExecWB(OLECMDID_ZOOM, OLECMDEXECOPT_DONTPROMPTUSER) levels; -1 for other calls
  VARIANT_BOOL offline = 1, silent = 1;  // neither VARIANT_TRUE nor VARIANT_FALSE until set
  std::vector<UINT> keys;           // messages offered to TranslateAccelerator
  HRESULT accelerator_answer = S_OK;
  int stops = 0;                    // Stop calls
  std::function<void()> on_stop;    // the events a Stop raises, inside the call

  ULONG references() const { return refs_; }
  IDispatch* top_level() { return static_cast<IWebBrowser2*>(this); }
  bool advised() const { return sink_ != nullptr; }

  // Reads an ambient property through the client site; false when the site does not answer it.
  bool ambient(DISPID id, VARIANT_BOOL& out) {
    IDispatch* ambients = nullptr;
    if (!site_ || FAILED(site_->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&ambients)))) return false;
    VARIANT result;
    VariantInit(&result);
    DISPPARAMS none{};
    const HRESULT hr = ambients->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr);
    ambients->Release();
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

  // IUnknown, one identity for all the interfaces.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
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
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  // IOleObject
  HRESULT STDMETHODCALLTYPE SetClientSite(IOleClientSite* site) override {
    calls.push_back(site ? "SetClientSite" : "SetClientSite(null)");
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
    return accelerator_answer;
  }
  HRESULT STDMETHODCALLTYPE OnFrameWindowActivate(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnDocWindowActivate(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE EnableModeless(BOOL) override { return S_OK; }

  // IWebBrowser2, what the container uses of it
  HRESULT STDMETHODCALLTYPE Navigate(BSTR url, VARIANT* flags_in, VARIANT* target, VARIANT* post_data,
                                     VARIANT* headers) override {
    navigated.assign(url ? url : L"", url ? SysStringLen(url) : 0);
    flags_type = flags_in ? flags_in->vt : static_cast<VARTYPE>(VT_ILLEGAL);
    flags = flags_in && flags_in->vt == VT_I4 ? flags_in->lVal : -1;
    target_type = target ? target->vt : static_cast<VARTYPE>(VT_ILLEGAL);
    post_data_type = post_data ? post_data->vt : static_cast<VARTYPE>(VT_ILLEGAL);
    headers_type = headers ? headers->vt : static_cast<VARTYPE>(VT_ILLEGAL);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Stop() override {
    ++stops;
    if (on_stop) on_stop();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_LocationURL(BSTR* out) override {
    if (!out) return E_POINTER;
    *out = SysAllocStringLen(location.data(), static_cast<UINT>(location.size()));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ExecWB(OLECMDID command, OLECMDEXECOPT option, VARIANT* in, VARIANT*) override {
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

  void fire(DISPID id, Arguments& arguments) {
    if (!sink_) return;
    // As event sources do: both ends stay alive for the call, whatever the sink does.
    AddRef();
    IDispatch* sink = sink_;
    sink->AddRef();
    DISPPARAMS p = arguments.params();
    sink->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &p, nullptr, nullptr, nullptr);
    sink->Release();
    Release();
  }

  ULONG refs_ = 1;
  IOleClientSite* site_ = nullptr;
  IDispatch* sink_ = nullptr;
};

inline LRESULT CALLBACK plain_window_proc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); }

inline HRESULT WebBrowser::DoVerb(LONG verb, LPMSG, IOleClientSite* site, LONG, HWND parent, LPCRECT position) {
  if (verb != OLEIVERB_INPLACEACTIVATE || !site || !parent || !position) return E_INVALIDARG;
  calls.push_back("DoVerb");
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
    static const bool kRegistered = [] {
      WNDCLASSW wc{};
      wc.lpfnWndProc = plain_window_proc;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.lpszClassName = L"Fake Embedding";
      return RegisterClassW(&wc) != 0;
    }();
    const HINSTANCE module = GetModuleHandleW(nullptr);
    window = !kRegistered ? nullptr
                          : CreateWindowExW(0, L"Fake Embedding", L"", WS_CHILD | WS_VISIBLE, position->left,
                                            position->top, position->right - position->left,
                                            position->bottom - position->top, parent, nullptr, module, nullptr);
    document = window ? CreateWindowExW(0, L"Fake Embedding", L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, window,
                                        nullptr, module, nullptr)
                      : nullptr;
    if (!window) hr = E_FAIL;
  }
  if (frame) frame->Release();
  if (document_window) document_window->Release();
  in_place->Release();
  return hr;
}

inline HRESULT WebBrowser::InPlaceDeactivate() {
  calls.push_back("InPlaceDeactivate");
  if (window) DestroyWindow(window);
  window = document = nullptr;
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
    auto* b = new WebBrowser;
    b->misc_status = misc_status;
    const HRESULT hr = b->QueryInterface(iid, out);
    made_.push_back(b);  // keeps the first reference
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

 private:
  DWORD cookie_ = 0;
  bool registered_ = false;
  std::vector<WebBrowser*> made_;
};

}  // namespace fake
