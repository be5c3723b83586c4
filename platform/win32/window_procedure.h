// Reading and replacing a window's procedure: the one place where the 32-bit and the 64-bit
// client call different functions. The 32-bit one keeps SetWindowLongW with GWL_WNDPROC; a
// procedure's address does not fit a LONG on 64-bit Windows, where only the pointer-sized forms
// (SetWindowLongPtrW with GWLP_WNDPROC) exist. And the casts between the toolkit's procedure
// types and Windows' own.
#pragma once

#include <windows.h>

namespace tk::win32 {

// Returns the procedure replaced (0 when the window is gone). The W form: the window stays a
// Unicode window, so that a character typed into it reaches the procedure replaced as the UTF-16
// unit it was, not as the ANSI code page's "?" for one that page cannot hold; CallWindowProcW
// reaches the procedure replaced, through a thunk when it is an ANSI one.
inline LONG_PTR replace_window_procedure(HWND hwnd, LONG_PTR proc) {
#ifdef _WIN64
  return SetWindowLongPtrW(hwnd, GWLP_WNDPROC, proc);
#else
  return SetWindowLongW(hwnd, GWL_WNDPROC, static_cast<LONG>(proc));
#endif
}

inline LONG_PTR window_procedure(HWND hwnd) {
#ifdef _WIN64
  return GetWindowLongPtrW(hwnd, GWLP_WNDPROC);
#else
  return GetWindowLongW(hwnd, GWL_WNDPROC);
#endif
}

// The toolkit's procedure types and Windows' own differ only in how they spell the same
// pointer-sized arguments; both carry the system's calling convention.
template <typename To, typename From>
To function_cast(From f) {
  return reinterpret_cast<To>(reinterpret_cast<void (*)()>(f));
}

}  // namespace tk::win32
