// The windows a browser component keeps below its browser window, as the Win32 component has
// them and the program finds them: the component window, the browser window's only child, and
// while a document is shown the document view window in it and the document window in that, each
// filling its parent. Built and torn down once here for the backends that emulate the window
// system; what each window is natively (a widget, a kept one, or none) is the backend's, which
// makes the component window and says how the document's two are made.
//
// `Windows` is what the backend's browser reaches its windows through (the backend itself, or
// the gtk engine half's view of the window half): is_window, destroy_window and client_size as
// the toolkit's calls of those names (platform/native.h).
#pragma once

#include <functional>
#include <utility>

#include "platform/native.h"

namespace tk::winsys {

template <typename Windows>
class BrowserNesting {
 public:
  using Handle = tk::native::Handle;
  using Rect = tk::native::Rect;
  // Makes a shown window of the component's own in `parent` at `rect` (parent-client
  // coordinates), for the document view window and the document window; 0 on failure.
  using MakeDocumentWindow = std::function<Handle(Handle parent, const Rect& rect)>;

  BrowserNesting(Windows& windows, MakeDocumentWindow make) : windows_(windows), make_(std::move(make)) {}
  ~BrowserNesting() { destroy(); }
  BrowserNesting(const BrowserNesting&) = delete;
  BrowserNesting& operator=(const BrowserNesting&) = delete;

  // The component window the backend made in the browser window, or 0 when it could not; true
  // when there is one.
  bool adopt(Handle component) {
    component_ = component;
    return component_ != 0;
  }

  // A new document is shown: its view and document windows are made anew, the old ones gone first.
  void replace_documents() {
    destroy_documents();
    if (!component_ || !windows_.is_window(component_)) return;
    const tk::native::Size s = windows_.client_size(component_);
    const Rect r{0, 0, s.width, s.height};
    view_ = make_(component_, r);
    document_ = view_ ? make_(view_, r) : 0;
    // Half a nesting is none: the program finds a document window below a view window or nothing.
    if (!document_) destroy_documents();
  }

  // No document is shown any more.
  void destroy_documents() {
    const Handle view = view_;
    view_ = document_ = 0;
    // Destroying the view window takes the document window along, in Win32's order.
    if (view && windows_.is_window(view)) windows_.destroy_window(view);
  }

  // The component window goes, and the document's windows with it.
  void destroy() {
    destroy_documents();
    const Handle component = std::exchange(component_, 0);
    if (component && windows_.is_window(component)) windows_.destroy_window(component);
  }

  Handle component() const { return component_; }
  Handle view() const { return view_; }
  Handle document() const { return document_; }

 private:
  Windows& windows_;
  MakeDocumentWindow make_;
  Handle component_ = 0, view_ = 0, document_ = 0;
};

}  // namespace tk::winsys
