// The small owners and conversions the browser's container passes COM values through: new
// references, BSTRs and VARIANTs that free themselves, and the event arguments read as the
// program's text, shared by the Browser component and its OLE site.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <string>
#include <utility>

#include "platform/win32/holders.h"

namespace tk::win32 {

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
std::string address_text(const wchar_t* text, std::size_t length);
std::string address_text(BSTR text);

// The text of an event argument, which may come by value or by reference, or wrapped in a
// variant by reference.
const VARIANT* unwrapped(const VARIANT& v);
std::string address_argument(const VARIANT& argument);
IDispatch* dispatch_argument(const VARIANT& argument);

// Writes VARIANT_TRUE through an event's Cancel argument, which comes by reference.
void cancel_event(VARIANT& argument);

bool same_object(IUnknown* a, IUnknown* b);

}  // namespace tk::win32
