// The conversions of com_values.h: addresses the component gives as wide text become the
// program's code-page-936 text, and event arguments are read whichever way they come.
#include "platform/win32/com_values.h"

#include "toolkit/text.h"
#include "platform/win32/codepage.h"

namespace tk::win32 {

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

}  // namespace tk::win32
