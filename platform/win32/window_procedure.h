// Reading and replacing a window's procedure: the one place where the 32-bit and the 64-bit
// client call different functions. The 32-bit one keeps SetWindowLongA with GWL_WNDPROC; a
// procedure's address does not fit a LONG on 64-bit Windows, where only the pointer-sized forms
// (SetWindowLongPtrA with GWLP_WNDPROC) exist.
#pragma once

#include <windows.h>

namespace tk::win32 {

// Returns the procedure replaced (0 when the window is gone). The A form, so that the system
// hands the new procedure ANSI messages and CallWindowProcA reaches the one replaced.
inline LONG_PTR replace_window_procedure(HWND hwnd, LONG_PTR proc) {
#ifdef _WIN64
  return SetWindowLongPtrA(hwnd, GWLP_WNDPROC, proc);
#else
  return SetWindowLongA(hwnd, GWL_WNDPROC, static_cast<LONG>(proc));
#endif
}

inline LONG_PTR window_procedure(HWND hwnd) {
#ifdef _WIN64
  return GetWindowLongPtrA(hwnd, GWLP_WNDPROC);
#else
  return GetWindowLongA(hwnd, GWL_WNDPROC);
#endif
}

}  // namespace tk::win32
