// What Windows' accessibility interface (MSAA) reads of a picture button: the system's own object
// for the window (place, states, parent, focus), with the button's name, the push-button role and
// a default action that clicks it. The window's text stays the control's name the toolkit gave
// it, so nothing the program reads changes.
#pragma once

#include <windows.h>

#include <string>

namespace tk::win32 {

// The answer to WM_GETOBJECT for a picture button named `name`; any other object than its client
// area is the system's, as is the whole answer when the object cannot be made.
LRESULT answer_button_object(HWND hwnd, WPARAM w, LPARAM l, const std::wstring& name);

}  // namespace tk::win32
