// Shim: cutting a web view's history down to the entry it shows.
//
// The engine offers no call that clears a view's back-forward list; it offers its whole session
// state as bytes to keep and restore, in a form it does not document. This shim reads that form,
// keeps the current entry alone and gives the engine the result back. It knows the two forms
// WebKitGTK 2.50 understands (checked with 2.50.6): version 2 of the state, which 2.50 writes
// ("(qa(s(...)u)mu)": the version, the entries, the current entry's index), and the same with a
// 64-bit item identifier at the head of each entry ("(qa(ts(...)u)mu)"), the older form it still
// reads. A state in neither form is left as it is, history and all, and that is said once on
// stderr. The shim can go once the engine can clear a view's history itself.
#pragma once

#include <glib.h>
#include <webkit2/webkit2.h>

#include "platform/gtk/holders.h"

namespace tk::gtk {

enum class HistoryCut {
  kCut,           // only the current entry is left
  kNothingToCut,  // one entry or none, or no current one: nothing changed
  kUnknownForm,   // a form this shim does not know: nothing changed
};

// The serialised state cut down to its current entry, which becomes the only one, in the form it
// came in; with anything but kCut the bytes are empty. An unknown form is said once per process
// on stderr.
HistoryCut cut_to_current_entry(GBytes* serialised, GBytesRef& cut);

// Cuts the view's history down to the entry it shows.
HistoryCut keep_only_current_entry(WebKitWebView* view);

}  // namespace tk::gtk
