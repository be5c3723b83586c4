// The container side of the WebBrowser embedding: the one site object that serves as the
// object's client site, in-place site and frame, answers its ambient properties and receives its
// events for the Browser component (browser_component.h).
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oleidl.h>
#include <docobj.h>

#include "platform/win32/com_values.h"
#include "platform/win32/holders.h"
#include "platform/win32/host_ui.h"

namespace tk::win32 {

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

}  // namespace tk::win32
