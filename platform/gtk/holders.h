// Owners of one GLib, GObject or cairo resource each, released when the owner goes.
#pragma once

#include <cairo.h>
#include <gdk/gdk.h>
#include <glib-object.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <memory>
#include <utility>

namespace tk::gtk {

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
using GBytesRef = std::unique_ptr<GBytes, Releaser<g_bytes_unref>>;
// A GVariant of our own: a floating one is sunk first (own_variant), so that the owner holds a
// full reference whichever kind the call gave.
using GVariantRef = std::unique_ptr<GVariant, Releaser<g_variant_unref>>;
inline GVariantRef own_variant(GVariant* v) { return GVariantRef(v ? g_variant_ref_sink(v) : nullptr); }
using GErrorHolder = std::unique_ptr<GError, Releaser<g_error_free>>;
using GdkEventHolder = std::unique_ptr<GdkEvent, Releaser<gdk_event_free>>;
using CairoSurface = std::unique_ptr<cairo_surface_t, Releaser<cairo_surface_destroy>>;
using CairoRegion = std::unique_ptr<cairo_region_t, Releaser<cairo_region_destroy>>;

// Zeroed memory of its own mapping, given back to the system when the owner goes: a buffer that
// the allocator would keep on its free lists after use.
class MappedBytes {
 public:
  MappedBytes() = default;
  explicit MappedBytes(std::size_t size) {
    void* p = size ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) : MAP_FAILED;
    if (p != MAP_FAILED) {
      data_ = static_cast<unsigned char*>(p);
      size_ = size;
    }
  }
  MappedBytes(MappedBytes&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  MappedBytes& operator=(MappedBytes&& other) noexcept {
    if (this != &other) {
      release();
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }
  ~MappedBytes() { release(); }
  unsigned char* data() const { return data_; }
  explicit operator bool() const { return data_ != nullptr; }

 private:
  void release() {
    if (data_) munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
  }
  unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
};

// A file descriptor of our own, closed when the owner goes.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) close(fd_);
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace tk::gtk
