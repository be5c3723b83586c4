#include "platform/gtk/session_state.h"

#include <cstdio>
#include <memory>

namespace tk::gtk {
namespace {

using SessionState = std::unique_ptr<WebKitWebViewSessionState, Releaser<webkit_web_view_session_state_unref>>;

// The entries' layout is taken as it is, whatever it holds; only the list around it and the
// current index are read and written.
constexpr const char* kKnownForms[] = {
    "(qa(s(ssssasmayxx(ii)dm(sa(uaysxmxmds))av)u)mu)",   // version 2, written by 2.50
    "(qa(ts(ssssasmayxx(ii)dm(sa(uaysxmxmds))av)u)mu)",  // with item identifiers, read by 2.50
};

void say_once_that_the_form_is_unknown() {
  static bool said = false;
  if (said) return;
  said = true;
  std::fprintf(stderr,
               "zentapa-lumdera: the web engine keeps its session state in a form this build does not know; "
               "a game window kept for the next one keeps its history\n");
}

}  // namespace

HistoryCut cut_to_current_entry(GBytes* serialised, GBytesRef& cut) {
  cut.reset();
  if (!serialised) return HistoryCut::kNothingToCut;
  GVariantRef whole;
  for (const char* form : kKnownForms) {
    GVariantRef v = own_variant(g_variant_new_from_bytes(G_VARIANT_TYPE(form), serialised, FALSE));
    // Bytes of another form read as a variant of this type too; only their normal form tells.
    if (g_variant_is_normal_form(v.get())) {
      whole = std::move(v);
      break;
    }
  }
  if (!whole) {
    say_once_that_the_form_is_unknown();
    return HistoryCut::kUnknownForm;
  }
  const GVariantRef version(g_variant_get_child_value(whole.get(), 0));
  const GVariantRef entries(g_variant_get_child_value(whole.get(), 1));
  const GVariantRef current(g_variant_get_child_value(whole.get(), 2));
  const GVariantRef index(g_variant_get_maybe(current.get()));
  const gsize count = g_variant_n_children(entries.get());
  if (!index || count <= 1 || g_variant_get_uint32(index.get()) >= count) return HistoryCut::kNothingToCut;
  GVariant* entry = g_variant_get_child_value(entries.get(), g_variant_get_uint32(index.get()));
  const GVariantRef entry_held(entry);
  GVariant* parts[] = {version.get(), g_variant_new_array(nullptr, &entry, 1),
                       g_variant_new_maybe(G_VARIANT_TYPE_UINT32, g_variant_new_uint32(0))};
  const GVariantRef trimmed = own_variant(g_variant_new_tuple(parts, 3));
  cut.reset(g_variant_get_data_as_bytes(trimmed.get()));
  return HistoryCut::kCut;
}

HistoryCut keep_only_current_entry(WebKitWebView* view) {
  const SessionState state(webkit_web_view_get_session_state(view));
  if (!state) return HistoryCut::kNothingToCut;
  const GBytesRef bytes(webkit_web_view_session_state_serialize(state.get()));
  GBytesRef cut;
  const HistoryCut outcome = cut_to_current_entry(bytes.get(), cut);
  if (outcome != HistoryCut::kCut) return outcome;
  const SessionState restored(webkit_web_view_session_state_new(cut.get()));
  if (!restored) {
    say_once_that_the_form_is_unknown();
    return HistoryCut::kUnknownForm;
  }
  webkit_web_view_restore_session_state(view, restored.get());
  return HistoryCut::kCut;
}

}  // namespace tk::gtk
