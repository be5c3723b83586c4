// Scales the application icon's artwork to one size of the icon theme, so that every size a menu
// asks for comes from the one drawing at build time.
//
//   scale_icon ARTWORK.png SIZE OUTPUT.png
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

struct Unref {
  void operator()(GdkPixbuf* p) const { g_object_unref(p); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, Unref>;

int fail(const char* what, GError* error) {
  std::fprintf(stderr, "scale_icon: %s: %s\n", what, error ? error->message : "failed");
  if (error) g_error_free(error);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s ARTWORK.png SIZE OUTPUT.png\n", argv[0]);
    return 2;
  }
  char* end = nullptr;
  const long size = std::strtol(argv[2], &end, 10);
  if (*end || size < 1 || size > 1024) {
    std::fprintf(stderr, "scale_icon: SIZE must be 1 to 1024, not '%s'\n", argv[2]);
    return 2;
  }
  GError* error = nullptr;
  const Pixbuf artwork(gdk_pixbuf_new_from_file(argv[1], &error));
  if (!artwork) return fail(argv[1], error);
  // A theme's icons are square; a stretched drawing would be a fault of the artwork.
  if (gdk_pixbuf_get_width(artwork.get()) != gdk_pixbuf_get_height(artwork.get())) {
    std::fprintf(stderr, "scale_icon: %s is not square\n", argv[1]);
    return 1;
  }
  const int side = static_cast<int>(size);
  const Pixbuf scaled(gdk_pixbuf_scale_simple(artwork.get(), side, side, GDK_INTERP_HYPER));
  if (!scaled) return fail("scaling", nullptr);
  // No text chunks: the file depends on the artwork alone.
  if (!gdk_pixbuf_save(scaled.get(), argv[3], "png", &error, "compression", "9", nullptr)) return fail(argv[3], error);
  return 0;
}
