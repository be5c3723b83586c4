// The WebBrowser component hosted in a small OLE container of our own, as the win32 backend's
// browser component.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/native.h"

namespace tk::win32 {

// Creates the component inside `browser_window` (it becomes the window's only child, the
// component window); a failure names the step and its HRESULT when the component cannot be had.
Result<std::unique_ptr<native::BrowserComponent>> create_web_browser(HWND browser_window, native::BrowserSink& sink);

// Offers a key message to the in-place active browser that holds the focus, so that Tab, Enter
// and the editing keys work in pages. True when the browser consumed it. Ctrl+N there never
// reaches the component, which would open a window of its own: it is the page's request for a
// window on the address it shows, handed to the browser's sink.
bool translate_browser_accelerator(MSG& message);

// A message from the thread's queue, seen before it is dispatched: a left or middle press the
// player made in a browser window or below it is numbered as a click of theirs, which may open
// one window of the page's past the ration (NewWindowAsk). Keys never count, Ctrl+N included.
void note_browser_press(const MSG& message);

// The top-level window became active or inactive: every browser in it tells its in-place active
// object, as an object asks of its frame (OnFrameWindowActivate).
void frame_window_activated(HWND top_level, bool active);

// The page of the first browser in the top-level window takes the keyboard focus, as a host gives
// it (UI-activation of the object); false when there is none to take it. A browser does the same
// by itself when a new document is shown while its window is active and the focus is on nothing
// inside it.
bool give_page_focus(HWND top_level);

// A browser's object runs a modal dialog of its own (a page's alert, say, told through its frame's
// EnableModeless), whose loop is on the stack beneath whatever that loop dispatches.
bool page_dialog_running();

// The window in the browser inside `browser_window` that takes the keyboard focus for the page:
// the innermost first child of the component window (the document window while a document is
// shown); null when no browser is there.
HWND browser_focus_window(HWND browser_window);

// An address from the component as the program's code-page-936 text: characters that code page
// cannot hold are percent-encoded as UTF-8, so that the text still names the same resource.
std::string address_from_wide(std::wstring_view address);

}  // namespace tk::win32
