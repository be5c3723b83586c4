#include "platform/win32/accessible.h"

#include <oleacc.h>

#include "platform/win32/holders.h"

namespace tk::win32 {
namespace {

bool is_self(const VARIANT& child) { return child.vt == VT_I4 && child.lVal == CHILDID_SELF; }

BSTR copy(const wchar_t* text) { return SysAllocString(text); }

// The default action's name, as Windows' own push buttons call theirs in Chinese.
constexpr wchar_t kPress[] = L"按下";

// The system's object for the button's client area, told the button's name and role and given an
// action. Everything else is the system's answer, which knows the window's place and states.
class ButtonAccessible final : public IAccessible, public IOleWindow {
 public:
  ButtonAccessible(HWND hwnd, ComPtr<IAccessible> system, std::wstring name)
      : hwnd_(hwnd), system_(std::move(system)), name_(std::move(name)) {}

  // --- IUnknown ----------------------------------------------------------------------------
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IAccessible) {
      *out = static_cast<IAccessible*>(this);
    } else if (iid == IID_IOleWindow) {
      *out = static_cast<IOleWindow*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&references_)); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = InterlockedDecrement(&references_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  // --- IDispatch: a client that reads an accessible object late-bound gets nothing, rather than
  // the system object's answers under our identity.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }

  // --- IOleWindow: which window this object is of ----------------------------------------
  HRESULT STDMETHODCALLTYPE GetWindow(HWND* out) override {
    if (!out) return E_POINTER;
    *out = hwnd_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

  // --- IAccessible: the button's own ---------------------------------------------------------
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* out) override {
    if (!out) return E_POINTER;
    if (!is_self(child)) return system_->get_accName(child, out);
    *out = copy(name_.c_str());
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* out) override {
    if (!out) return E_POINTER;
    if (!is_self(child)) return system_->get_accRole(child, out);
    VariantInit(out);
    out->vt = VT_I4;
    out->lVal = ROLE_SYSTEM_PUSHBUTTON;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* out) override {
    if (!out) return E_POINTER;
    if (!is_self(child)) return system_->get_accDefaultAction(child, out);
    *out = copy(kPress);
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
    if (!is_self(child)) return system_->accDoDefaultAction(child);
    if (!IsWindow(hwnd_) || !IsWindowVisible(hwnd_) || !IsWindowEnabled(hwnd_)) return E_FAIL;
    // A press and release at the centre, queued as BM_CLICK sends them, so that the button's
    // procedure takes them as any click and the program's handler runs from the message loop,
    // once, not inside the caller's request.
    RECT r{};
    GetClientRect(hwnd_, &r);
    const LPARAM centre = MAKELPARAM((r.right - r.left) / 2, (r.bottom - r.top) / 2);
    if (!PostMessageW(hwnd_, WM_LBUTTONDOWN, MK_LBUTTON, centre)) return HRESULT_FROM_WIN32(GetLastError());
    if (!PostMessageW(hwnd_, WM_LBUTTONUP, 0, centre)) return HRESULT_FROM_WIN32(GetLastError());
    return S_OK;
  }

  // --- IAccessible: the system's -----------------------------------------------------------
  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** out) override { return system_->get_accParent(out); }
  HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* out) override { return system_->get_accChildCount(out); }
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** out) override {
    return system_->get_accChild(child, out);
  }
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* out) override { return system_->get_accValue(child, out); }
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* out) override {
    return system_->get_accDescription(child, out);
  }
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* out) override {
    return system_->get_accState(child, out);
  }
  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* out) override { return system_->get_accHelp(child, out); }
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, LONG* topic) override {
    return system_->get_accHelpTopic(file, child, topic);
  }
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* out) override {
    return system_->get_accKeyboardShortcut(child, out);
  }
  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* out) override { return system_->get_accFocus(out); }
  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* out) override { return system_->get_accSelection(out); }
  HRESULT STDMETHODCALLTYPE accSelect(LONG flags, VARIANT child) override { return system_->accSelect(flags, child); }
  HRESULT STDMETHODCALLTYPE accLocation(LONG* left, LONG* top, LONG* width, LONG* height, VARIANT child) override {
    return system_->accLocation(left, top, width, height, child);
  }
  HRESULT STDMETHODCALLTYPE accNavigate(LONG direction, VARIANT start, VARIANT* out) override {
    return system_->accNavigate(direction, start, out);
  }
  HRESULT STDMETHODCALLTYPE accHitTest(LONG x, LONG y, VARIANT* out) override { return system_->accHitTest(x, y, out); }
  HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }

 private:
  ~ButtonAccessible() = default;

  LONG references_ = 1;
  HWND hwnd_;
  ComPtr<IAccessible> system_;
  std::wstring name_;
};

}  // namespace

LRESULT answer_button_object(HWND hwnd, WPARAM w, LPARAM l, const std::wstring& name) {
  if (static_cast<LONG>(l) != OBJID_CLIENT) return DefWindowProcW(hwnd, WM_GETOBJECT, w, l);
  ComPtr<IAccessible> system;
  if (FAILED(CreateStdAccessibleObject(hwnd, OBJID_CLIENT, IID_IAccessible, system.put_void())) || !system) {
    return DefWindowProcW(hwnd, WM_GETOBJECT, w, l);
  }
  ComPtr<IAccessible> button;
  button.reset(new ButtonAccessible(hwnd, std::move(system), name));
  // The result holds a reference of its own; ours goes with `button`.
  return LresultFromObject(IID_IAccessible, w, button.get());
}

}  // namespace tk::win32
