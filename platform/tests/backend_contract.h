// The contract every backend keeps with the toolkit on windows and the queue (platform/native.h),
// written once and run for each backend: destruction and its order, a replaced procedure and the
// chain below it, the default procedure's close, the queue's order, the capture, thread timers;
// and the toolkit's side of it that a backend may rest on: the keys and the order it makes a
// window's parts in (WindowSpec::key), observed through the toolkit's seam (toolkit/testing.h).
// A backend's test program compiles backend_contract.cpp and instantiates the suite with its own
// Target; its own tests keep only what that backend adds.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "platform/native.h"

namespace backend_contract {

using tk::native::Handle;
using tk::native::Rect;

// A backend under test.
struct Target {
  const char* name;
  tk::native::Backend& (*backend)();
  // Brings the backend up for a test; false skips it (a backend with no display to work on).
  bool (*ready)();
  // Lets that much time pass on the backend's clock without taking anything from the queue.
  void (*let_time_pass)(std::uint32_t ms);
};

// What the windows made by a test hear, by their names: "destroy NAME", "ncdestroy NAME",
// "close NAME", "capture lost NAME", "size NAME WxH", "move NAME", "user NAME W"; and what a test
// wants done when one entry is made ("destroy a" -> ...), once.
struct Record {
  std::vector<std::string> log;
  std::map<Handle, std::string> names;
  std::map<std::string, std::function<void()>> on;
};
Record& record();
std::string name_of(Handle window);
// The procedure of every window a test makes. kUser answers W + 1; everything goes on to the
// backend's default procedure.
tk::LResult TK_CALLBACK recording_proc(Handle window, std::uint32_t message, tk::WParam w, tk::LParam l);
// A window of `backend` under that name with the recording procedure: a top-level one without a
// parent, else a child.
Handle make_window(tk::native::Backend& backend, const std::string& name, Handle parent = 0,
                   Rect r = Rect{10, 10, 110, 60});
// Takes every message queued on `backend`.
std::vector<tk::native::Message> drain(tk::native::Backend& backend);

class BackendContract : public ::testing::TestWithParam<const Target*> {
 protected:
  void SetUp() override;
  void TearDown() override;
  tk::native::Backend& backend() { return GetParam()->backend(); }
  // A window with the recording procedure: a top-level one without a parent, else a child.
  Handle make(const std::string& name, Handle parent = 0, Rect r = Rect{10, 10, 110, 60});
  // top (a (a1 a2) b)
  void make_tree();
  // Takes every queued message.
  std::vector<tk::native::Message> drain();

  std::vector<std::string>& log = record().log;
  Handle top = 0, a = 0, a1 = 0, a2 = 0, b = 0;

 private:
  std::vector<Handle> made_;
};

std::string target_name(const ::testing::TestParamInfo<const Target*>& info);
inline void PrintTo(const Target* target, std::ostream* os) { *os << target->name; }

}  // namespace backend_contract
