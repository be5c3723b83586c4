// The scopes of what runs, kept as a chain through the stack, innermost first.
#include "toolkit/running.h"

namespace tk::detail {
namespace {

Scope* innermost = nullptr;

}  // namespace

Scope::Scope(Running what) : what_(what), outer_(innermost) { innermost = this; }

Scope::~Scope() { innermost = outer_; }

bool inside(Running what) {
  for (const Scope* s = innermost; s; s = s->outer_) {
    if (s->what_ == what) return true;
  }
  return false;
}

bool may_end_now() {
  bool loop = false;
  const Scope* inner = nullptr;
  for (const Scope* s = innermost; s; inner = s, s = s->outer_) {
    switch (s->what_) {
      case Running::kLoop:
        loop = true;
        break;
      case Running::kPassedOn:
        break;
      case Running::kProcedure:
        if (!inner || inner->what_ != Running::kPassedOn) return false;
        break;
      case Running::kHandler:
      case Running::kBuild:
        return false;
    }
  }
  return loop;
}

}  // namespace tk::detail
