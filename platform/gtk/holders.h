// Owners of one GLib, GObject or cairo resource each, released when the owner goes.
#pragma once

#include <cairo.h>
#include <gdk/gdk.h>
#include <glib-object.h>

#include <memory>

namespace gtkbe {

template <auto Release>
struct Releaser {
  template <typename T>
  void operator()(T* p) const {
    Release(p);
  }
};

// One reference to a GObject.
template <typename T>
using GRef = std::unique_ptr<T, Releaser<g_object_unref>>;

// A second reference to an object someone else holds.
template <typename T>
GRef<T> add_ref(T* object) {
  return GRef<T>(static_cast<T*>(g_object_ref(object)));
}

using GText = std::unique_ptr<gchar, Releaser<g_free>>;
using GErrorHolder = std::unique_ptr<GError, Releaser<g_error_free>>;
using GdkEventHolder = std::unique_ptr<GdkEvent, Releaser<gdk_event_free>>;
using CairoSurface = std::unique_ptr<cairo_surface_t, Releaser<cairo_surface_destroy>>;
using CairoRegion = std::unique_ptr<cairo_region_t, Releaser<cairo_region_destroy>>;

}  // namespace gtkbe
