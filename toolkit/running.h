// What of the toolkit's and the program's is running on the UI thread's stack, and the one rule
// that follows from it: whether a session's end may be carried out where it is told. Each part
// of the toolkit that runs opens a Scope of its kind for as long as it runs; scopes nest as the
// calls do.
#pragma once

namespace tk::detail {

enum class Running {
  kLoop,       // a turn of run_message_loop, waiting or dispatching
  kProcedure,  // the toolkit's own code: a window procedure, a timer's, a browser component's report
  kHandler,    // a handler of the program's
  kBuild,      // a window being built from its description: no event reaches a handler meanwhile
  // The platform's default procedure, given a message by the procedure of ours it is opened in;
  // it may run a modal loop of the platform's (the move and size loops, the system menu) for as
  // long as the user drags or chooses. That procedure touches nothing of the toolkit's once the
  // default procedure returns, so it holds nothing meanwhile.
  kPassedOn,
};

class Scope {
 public:
  explicit Scope(Running what);
  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

 private:
  friend bool inside(Running what);
  friend bool may_end_now();
  Running what_;
  Scope* outer_;
};

// True while a scope of that kind is open anywhere on the stack.
bool inside(Running what);

// Whether a session's end told now may be carried out at once, every window ended through the
// loop and the end processing run, before the platform is answered. It may where the toolkit's
// state is in use by nothing up the stack: a loop of ours runs, no window is being built, no
// handler of the program's runs, and every procedure of ours on the stack has passed its message
// on to the platform, whose modal loop runs now (or none of ours is under the platform's modal
// loop at all: a message box of a timer's, say). Elsewhere (inside a handler, a build, the
// program's own code before the loop) the end waits for the loop's next turn. (Once the end
// processing has run, and on the fatal error path, the end is no question of what runs:
// finish_session_end in lifecycle.cpp answers before it asks.)
bool may_end_now();

}  // namespace tk::detail
