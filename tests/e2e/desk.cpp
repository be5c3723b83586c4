#include "desk.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

namespace e2e {

// The condition is tested before the deadline, so it runs at least once even with a timeout of 0,
// and once more after the last sleep. The call can therefore outlast timeout_ms by about one poll
// interval plus the time the condition takes.
bool wait_until(const std::function<bool()>& condition, int timeout_ms, int poll_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    pause_ms(poll_ms);
  }
}

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Writes a binary PPM next to the target, since that format needs no library, and lets
// ImageMagick's convert turn it into the PNG. The result is true only if both the conversion and
// the removal of the PPM succeed.
bool Shot::save_png(const std::string& path) const {
  const std::string ppm = path + ".ppm";
  FILE* f = std::fopen(ppm.c_str(), "wb");
  if (!f) return false;
  std::fprintf(f, "P6\n%d %d\n255\n", width, height);
  std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint32_t p = at(x, y);
      // Pixels are 0xRRGGBB and the casts keep the low byte: 0x00C000 becomes 0, 192, 0.
      row[x * 3] = static_cast<unsigned char>(p >> 16);
      row[x * 3 + 1] = static_cast<unsigned char>(p >> 8);
      row[x * 3 + 2] = static_cast<unsigned char>(p);
    }
    std::fwrite(row.data(), 1, row.size(), f);
  }
  std::fclose(f);
  const std::string command = "convert '" + ppm + "' '" + path + "' && rm -f '" + ppm + "'";
  return std::system(command.c_str()) == 0;
}

// Reads a picture in two passes: identify gives the size, then convert streams raw RGB bytes,
// three to a pixel, in row order. The [0] takes the first image of a file that holds several.
// Without a usable size the result is an empty Shot.
Shot Shot::load(const std::string& path) {
  Shot k;
  if (FILE* p = popen(("identify -format '%w %h' '" + path + "[0]'").c_str(), "r")) {
    if (std::fscanf(p, "%d %d", &k.width, &k.height) != 2) k.width = k.height = 0;
    pclose(p);
  }
  if (k.width <= 0 || k.height <= 0) return Shot{};
  k.pixels.resize(static_cast<std::size_t>(k.width) * k.height);
  if (FILE* p = popen(("convert '" + path + "[0]' -depth 8 rgb:-").c_str(), "r")) {
    unsigned char rgb[3];
    for (std::uint32_t& px : k.pixels) {
      if (std::fread(rgb, 1, 3, p) != 3) break;
      px = (static_cast<std::uint32_t>(rgb[0]) << 16) | (rgb[1] << 8) | rgb[2];
    }
    pclose(p);
  }
  return k;
}

// Gives a row-by-row mask of width by height that is true where the picture differs from cut_away.
// Points beyond the picture's own edges stay false, as if cut away, so the mask can be compared
// directly with one from shape_mask of the same size.
std::vector<bool> mask_without(const Shot& picture, std::uint32_t cut_away, int width, int height) {
  std::vector<bool> mask(static_cast<std::size_t>(width) * height, false);
  for (int y = 0; y < std::min(picture.height, height); ++y) {
    for (int x = 0; x < std::min(picture.width, width); ++x) {
      mask[static_cast<std::size_t>(y) * width + x] = picture.at(x, y) != cut_away;
    }
  }
  return mask;
}

// Entries that only the longer mask has count as mismatches too: lengths 5 and 3 with one
// differing entry in the common part give 3.
int mismatches(const std::vector<bool>& a, const std::vector<bool>& b) {
  int n = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] != b[i];
  return n + static_cast<int>(a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
}

namespace {
// Xlib's default handler ends the process on a protocol error. With this one the failing call
// merely reports failure, which the readers below turn into empty results.
int ignore_errors(Display*, XErrorEvent*) { return 0; }
}  // namespace

Desk::Desk() {
  d_ = XOpenDisplay(nullptr);
  if (!d_) throw std::runtime_error("cannot open the X display");
  XSetErrorHandler(ignore_errors);  // windows of other processes may go at any time
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(d_, &event, &error, &major, &minor)) throw std::runtime_error("no XTest");
  if (!XShapeQueryExtension(d_, &event, &error)) throw std::runtime_error("no SHAPE");
  root_ = DefaultRootWindow(d_);
  width_ = DisplayWidth(d_, DefaultScreen(d_));
  height_ = DisplayHeight(d_, DefaultScreen(d_));
}

Desk::~Desk() {
  if (d_) XCloseDisplay(d_);
}

Atom Desk::atom(const char* name) { return XInternAtom(d_, name, False); }

namespace {

// Reads a property as a list of up to 65536 values; a missing property, another type or a vanished
// window gives an empty list. Xlib hands out 32-bit items as an array of long, even where long has
// 64 bits, hence the cast to unsigned long.
std::vector<unsigned long> cardinals(Display* d, Window w, Atom property, Atom type) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> out;
  if (XGetWindowProperty(d, w, property, 0, 1 << 16, False, type, &actual, &format, &count, &after, &data) ==
          Success &&
      data && format == 32) {
    const auto* v = reinterpret_cast<const unsigned long*>(data);
    out.assign(v, v + count);
  }
  if (data) XFree(data);
  return out;
}

}  // namespace

// The window manager keeps _NET_CLIENT_LIST, so override-redirect windows such as menus do not
// appear here; popups_of finds those. A window without a process id never matches.
std::vector<Window> Desk::managed_windows_of(pid_t pid) {
  std::vector<Window> out;
  for (unsigned long w : cardinals(d_, root_, atom("_NET_CLIENT_LIST"), XA_WINDOW)) {
    if (pid_of(w) == pid) out.push_back(w);
  }
  return out;
}

std::optional<long> Desk::pid_of(Window w) {
  const auto v = cardinals(d_, w, atom("_NET_WM_PID"), XA_CARDINAL);
  if (v.empty()) return std::nullopt;
  return static_cast<long>(v[0]);
}

std::string Desk::name_of(Window w) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string out;
  if (XGetWindowProperty(d_, w, atom("_NET_WM_NAME"), 0, 1024, False, atom("UTF8_STRING"), &actual, &format, &count,
                         &after, &data) == Success &&
      data) {
    // The text has 8-bit items, so count is a number of bytes.
    out.assign(reinterpret_cast<const char*>(data), count);
  }
  if (data) XFree(data);
  return out;
}

Box Desk::box_of(Window w) {
  XWindowAttributes a{};
  if (!XGetWindowAttributes(d_, w, &a)) return {};
  int x = 0, y = 0;
  Window child = 0;
  // The attributes give a position relative to the parent, which is the frame once a window
  // manager has reparented the window. Translating the window's own origin gives the place on the
  // screen.
  XTranslateCoordinates(d_, w, root_, 0, 0, &x, &y, &child);
  return Box{x, y, a.width, a.height};
}

// Climbs from parent to parent until the next one is the root, so the result is the outermost
// frame. A window without a frame is returned as it is, and so is w if a query fails on the way.
Window Desk::frame_of(Window w) {
  Window current = w;
  for (;;) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d_, current, &root, &parent, &children, &n)) return w;
    if (children) XFree(children);
    if (parent == root_ || parent == 0) return current;
    current = parent;
  }
}

bool Desk::viewable(Window w) {
  XWindowAttributes a{};
  return XGetWindowAttributes(d_, w, &a) && a.map_state == IsViewable;
}

bool Desk::has_state(Window w, const char* state) {
  const Atom wanted = atom(state);
  for (unsigned long a : cardinals(d_, w, atom("_NET_WM_STATE"), XA_ATOM)) {
    if (a == wanted) return true;
  }
  return false;
}

bool Desk::iconic(Window w) {
  const Atom wm_state = atom("WM_STATE");
  // The WM_STATE property uses its own name as its type, so the atom is passed twice.
  const auto v = cardinals(d_, w, wm_state, wm_state);
  return !v.empty() && v[0] == IconicState;
}

Window Desk::active_window() {
  const auto v = cardinals(d_, root_, atom("_NET_ACTIVE_WINDOW"), XA_WINDOW);
  return v.empty() ? 0 : static_cast<Window>(v[0]);
}

std::vector<std::pair<int, int>> Desk::icon_sizes(Window w) {
  std::vector<std::pair<int, int>> out;
  const auto v = cardinals(d_, w, atom("_NET_WM_ICON"), XA_CARDINAL);
  // Icons lie one after another, each as width, height and then width * height pixels. A 64x64
  // icon therefore takes 2 + 4096 values, and the next one starts 4098 further on.
  for (std::size_t i = 0; i + 1 < v.size();) {
    const auto width = static_cast<std::size_t>(v[i]), height = static_cast<std::size_t>(v[i + 1]);
    out.emplace_back(static_cast<int>(width), static_cast<int>(height));
    i += 2 + width * height;
  }
  return out;
}

// Paints the window's shape rectangles into a mask of the given size. Rectangles may start at
// negative coordinates or reach past the edges, so each is clipped before it is used as an index.
std::vector<bool> Desk::shape_mask(Window w, int kind, int width, int height) {
  std::vector<bool> mask(static_cast<std::size_t>(width) * height, false);
  int count = 0, ordering = 0;
  XRectangle* rects = XShapeGetRectangles(d_, w, kind, &count, &ordering);
  for (int i = 0; i < count; ++i) {
    const XRectangle& r = rects[i];
    for (int y = std::max<int>(r.y, 0); y < std::min<int>(r.y + r.height, height); ++y) {
      for (int x = std::max<int>(r.x, 0); x < std::min<int>(r.x + r.width, width); ++x) {
        mask[static_cast<std::size_t>(y) * width + x] = true;
      }
    }
  }
  if (rects) XFree(rects);
  return mask;
}

// An unshaped window still reports one rectangle, its own bounds, so only a count above 1 points
// to a real outline.
std::size_t Desk::shape_rectangle_count(Window w, int kind) {
  int count = 0, ordering = 0;
  XRectangle* rects = XShapeGetRectangles(d_, w, kind, &count, &ordering);
  if (rects) XFree(rects);
  return static_cast<std::size_t>(count);
}

// Menus are override-redirect windows placed directly under the root, so the root's children are
// searched instead of the managed list. The size limit leaves out tiny helper windows that show
// nothing.
std::vector<Window> Desk::popups_of(pid_t pid) {
  std::vector<Window> out;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d_, root_, &root, &parent, &children, &n)) return out;
  for (unsigned int i = 0; i < n; ++i) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d_, children[i], &a)) continue;
    if (a.override_redirect && a.map_state == IsViewable && a.width > 10 && a.height > 10 &&
        pid_of(children[i]) == pid) {
      out.push_back(children[i]);
    }
  }
  if (children) XFree(children);
  return out;
}

void Desk::move(int x, int y) {
  XTestFakeMotionEvent(d_, DefaultScreen(d_), x, y, CurrentTime);
  // XSync waits until the server has handled the request, so a pause that follows starts from the
  // actual event.
  XSync(d_, False);
}

void Desk::button(unsigned b, bool down) {
  XTestFakeButtonEvent(d_, b, down ? True : False, CurrentTime);
  XSync(d_, False);
}

void Desk::click(int x, int y, unsigned b) {
  move(x, y);
  pause_ms(150);
  button(b, true);
  pause_ms(80);
  button(b, false);
  pause_ms(100);
}

void Desk::drag(int from_x, int from_y, int to_x, int to_y) {
  move(from_x, from_y);
  pause_ms(200);
  button(1, true);
  // The window manager takes the pointer over once it has heard of the move.
  pause_ms(400);
  const int steps = 12;
  for (int i = 1; i <= steps; ++i) {
    // Multiplying before dividing keeps the rounding from adding up: 40 pixels in 12 steps go 3,
    // 6, 10 and so on, and the last step lands exactly on the target.
    move(from_x + (to_x - from_x) * i / steps, from_y + (to_y - from_y) * i / steps);
    pause_ms(40);
  }
  pause_ms(200);
  button(1, false);
  pause_ms(300);
}

// The modifier goes down before the key and comes up after it. With hold_ms it stays down that
// long after the key's release; the sync beforehand makes the server act on the key before the
// wait begins.
void Desk::key(const char* keysym_name, const char* modifier, int hold_ms) {
  const KeyCode code = XKeysymToKeycode(d_, XStringToKeysym(keysym_name));
  const KeyCode mod = modifier ? XKeysymToKeycode(d_, XStringToKeysym(modifier)) : 0;
  if (mod) XTestFakeKeyEvent(d_, mod, True, CurrentTime);
  XTestFakeKeyEvent(d_, code, True, CurrentTime);
  XTestFakeKeyEvent(d_, code, False, CurrentTime);
  if (hold_ms > 0) {
    XSync(d_, False);
    pause_ms(hold_ms);
  }
  if (mod) XTestFakeKeyEvent(d_, mod, False, CurrentTime);
  XSync(d_, False);
  pause_ms(60);
}

// Each character serves as its own keysym name and no modifier is pressed, so this suits
// lower-case letters and digits. Punctuation has names of its own, such as "period".
void Desk::type(const std::string& ascii) {
  for (char c : ascii) {
    const char name[2] = {c, '\0'};
    key(name);
  }
}

// Asks the window manager to add or remove one or two states in a single message, so both
// directions of maximising change together. A zero in the third slot means there is no second
// state.
void Desk::request_state(Window w, bool add, const char* state1, const char* state2) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = atom("_NET_WM_STATE");
  e.xclient.format = 32;
  e.xclient.data.l[0] = add ? 1 : 0;
  e.xclient.data.l[1] = static_cast<long>(atom(state1));
  e.xclient.data.l[2] = state2 ? static_cast<long>(atom(state2)) : 0;
  e.xclient.data.l[3] = 2;  // a pager or task bar asks
  // The message names w but goes to the root with these masks, which is how it reaches the window
  // manager.
  XSendEvent(d_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XSync(d_, False);
}

void Desk::request_close(Window w) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = atom("WM_PROTOCOLS");
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(atom("WM_DELETE_WINDOW"));
  e.xclient.data.l[1] = CurrentTime;
  // Sent to the window itself; with an empty event mask the server delivers it to the client that
  // created the window. That program decides what to do, unlike with XDestroyWindow.
  XSendEvent(d_, w, False, NoEventMask, &e);
  XSync(d_, False);
}

void Desk::request_activate(Window w) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = atom("_NET_ACTIVE_WINDOW");
  e.xclient.format = 32;
  e.xclient.data.l[0] = 2;  // a pager or task bar asks
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XSync(d_, False);
}

std::string Desk::clipboard_text() {
  const Window asker = XCreateSimpleWindow(d_, root_, 0, 0, 1, 1, 0, 0, 0);
  const Atom into = atom("E2E_CLIPBOARD");
  XConvertSelection(d_, atom("CLIPBOARD"), atom("UTF8_STRING"), into, asker, CurrentTime);
  XFlush(d_);
  std::string text;
  bool answered = false;
  wait_until(
      [&] {
        XEvent e;
        while (XCheckTypedWindowEvent(d_, asker, SelectionNotify, &e)) {
          answered = true;
          if (e.xselection.property == None) continue;
          Atom type = 0;
          int format = 0;
          unsigned long count = 0, after = 0;
          unsigned char* data = nullptr;
          if (XGetWindowProperty(d_, asker, into, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count, &after,
                                 &data) == Success &&
              data) {
            if (format == 8) text.assign(reinterpret_cast<const char*>(data), count);
            XFree(data);
          }
        }
        return answered;
      },
      5000, 20);
  XDestroyWindow(d_, asker);
  return text;
}

Shot Desk::grab() {
  Shot s;
  XImage* img = XGetImage(d_, root_, 0, 0, static_cast<unsigned>(width_), static_cast<unsigned>(height_), AllPlanes,
                          ZPixmap);
  if (!img) return s;
  s.width = width_;
  s.height = height_;
  s.pixels.resize(static_cast<std::size_t>(width_) * height_);
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      // The mask drops any bits above the 24 colour bits, so values compare equal to plain
      // 0xRRGGBB constants.
      s.pixels[static_cast<std::size_t>(y) * width_ + x] = static_cast<std::uint32_t>(XGetPixel(img, x, y) & 0xFFFFFF);
    }
  }
  XDestroyImage(img);
  return s;
}

// Override-redirect keeps the window manager from framing or moving this window, and lowering puts
// it beneath the window under test. Only presses that pass through that window's outline arrive
// here, to be counted by presses_on. The caller removes it with destroy.
Window Desk::create_press_catcher(const Box& where) {
  XSetWindowAttributes a{};
  a.override_redirect = True;
  a.background_pixel = 0x00C000;  // green: whatever of it shows is outside the window above it
  a.event_mask = ButtonPressMask;
  const Window w = XCreateWindow(d_, root_, where.x, where.y, static_cast<unsigned>(where.width),
                                 static_cast<unsigned>(where.height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                 CWOverrideRedirect | CWBackPixel | CWEventMask, &a);
  XMapWindow(d_, w);
  XLowerWindow(d_, w);
  XSync(d_, False);
  return w;
}

// Left to the window manager, unlike the press catcher, so it can be framed and activated like an
// ordinary program's window. The input hint says that it accepts keyboard focus.
Window Desk::create_other_program_window(const Box& where, const char* title) {
  const Window w = XCreateSimpleWindow(d_, root_, where.x, where.y, static_cast<unsigned>(where.width),
                                       static_cast<unsigned>(where.height), 0, 0, 0x4060A0);
  XStoreName(d_, w, title);
  XWMHints hints{};
  hints.flags = InputHint;
  hints.input = True;
  XSetWMHints(d_, w, &hints);
  XMapWindow(d_, w);
  XSync(d_, False);
  return w;
}

// Counting takes the events off the queue, so each call reports only the presses since the last
// one. The sync first brings in those the server has already sent.
int Desk::presses_on(Window w) {
  XSync(d_, False);
  int n = 0;
  XEvent e;
  while (XCheckWindowEvent(d_, w, ButtonPressMask, &e)) ++n;
  return n;
}

void Desk::destroy(Window w) {
  XDestroyWindow(d_, w);
  XSync(d_, False);
}

}  // namespace e2e
