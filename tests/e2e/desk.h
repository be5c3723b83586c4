// The X desktop as a person at it sees and drives it: windows the window manager manages,
// their outlines, the screen's pixels, and pointer and keyboard input through XTest.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

struct Box {
  int x = 0, y = 0, width = 0, height = 0;
  bool contains(int px, int py) const { return px >= x && py >= y && px < x + width && py < y + height; }
  friend bool operator==(const Box&, const Box&) = default;
};
inline int centre_x(const Box& b) { return b.x + b.width / 2; }
inline int centre_y(const Box& b) { return b.y + b.height / 2; }

struct Shot {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;  // 0xRRGGBB
  std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
  bool save_png(const std::string& path) const;
  // The first frame of a picture file as ImageMagick decodes it, independently of the program's
  // decoders; empty when it cannot be read.
  static Shot load(const std::string& path);
};

// A width x height mask of the points of `picture` that are not of the colour `cut_away`
// (points outside the picture are not set).
std::vector<bool> mask_without(const Shot& picture, std::uint32_t cut_away, int width, int height);
// How many points two masks differ in, those of one beyond the other's end among them.
int mismatches(const std::vector<bool>& a, const std::vector<bool>& b);

// Polls until the condition holds or the time is up; true when it held.
bool wait_until(const std::function<bool()>& condition, int timeout_ms, int poll_ms = 50);
void pause_ms(int ms);

class Desk {
 public:
  Desk();
  ~Desk();
  Desk(const Desk&) = delete;
  Desk& operator=(const Desk&) = delete;

  Display* display() const { return d_; }
  int width() const { return width_; }
  int height() const { return height_; }
  Atom atom(const char* name);

  // Top-level windows the window manager manages, of one process.
  std::vector<Window> managed_windows_of(pid_t pid);
  std::optional<long> pid_of(Window w);
  std::string name_of(Window w);
  // The window's area in screen coordinates (for a managed client: its client area).
  Box box_of(Window w);
  // The window manager's frame around a managed client (the client itself when it has none).
  Window frame_of(Window w);
  bool viewable(Window w);
  bool has_state(Window w, const char* net_wm_state);
  bool iconic(Window w);
  // The window the window manager has made active (_NET_ACTIVE_WINDOW), 0 when none.
  Window active_window();
  // The sizes of the icons the window offers the task bar.
  std::vector<std::pair<int, int>> icon_sizes(Window w);
  // Pixels covered by the window's SHAPE region of that kind, as a width x height mask.
  std::vector<bool> shape_mask(Window w, int kind, int width, int height);
  std::size_t shape_rectangle_count(Window w, int kind);
  // Mapped override-redirect windows of the process, menus say.
  std::vector<Window> popups_of(pid_t pid);

  // --- input --------------------------------------------------------------------------------
  void move(int x, int y);
  void button(unsigned button, bool down);
  void click(int x, int y, unsigned button = 1);
  // Press at one point, move in steps, release at the other.
  void drag(int from_x, int from_y, int to_x, int to_y);
  // With `hold_ms`, the modifier stays down that long after the key: a window manager's switcher
  // (Alt+Tab) takes the keyboard at the key and acts when the modifier is let go.
  void key(const char* keysym_name, const char* modifier = nullptr, int hold_ms = 0);
  void type(const std::string& ascii);

  // --- window manager requests, as a task bar or title bar would make them ----------------
  void request_state(Window w, bool add, const char* state1, const char* state2 = nullptr);
  void request_close(Window w);
  void request_activate(Window w);

  Shot grab();
  // The text a program holds on the clipboard (CLIPBOARD, as UTF-8), as a paste would get it;
  // empty when none answers within a few seconds.
  std::string clipboard_text();

  // A plain window of another program: it records the presses that reach it.
  Window create_press_catcher(const Box& where);
  // A window of another program that the window manager manages and gives the keyboard focus to,
  // as a person switches to it.
  Window create_other_program_window(const Box& where, const char* title);
  int presses_on(Window w);
  void destroy(Window w);

 private:
  Display* d_ = nullptr;
  Window root_ = 0;
  int width_ = 0, height_ = 0;
};

}  // namespace e2e
