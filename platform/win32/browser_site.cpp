// The site's calls that reach its owner, the Browser component: ambient properties, events,
// modal dialogs and position changes, each dropped once the Browser has detached the site.
#include "platform/win32/browser_site.h"

#include <exdispid.h>

#include "platform/win32/browser_component.h"

namespace tk::win32 {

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

}  // namespace tk::win32
