// The backend contract (platform/tests/backend_contract.h) kept by the window-system emulation
// alone.
#include <gtest/gtest.h>

#include "platform/tests/backend_contract.h"
#include "platform/winsys/tests/emulation_only.h"

namespace winsys_test {

EmulationOnly& emulation() {
  static EmulationOnly e;
  return e;
}

namespace {

using backend_contract::BackendContract;

const backend_contract::Target kWinsys{"Winsys", []() -> tk::native::Backend& { return emulation(); },
                                       [] {
                                         emulation().reset();
                                         return true;
                                       },
                                       [](std::uint32_t ms) { emulation().let_time_pass(ms); }};

INSTANTIATE_TEST_SUITE_P(Emulation, BackendContract, ::testing::Values(&kWinsys), backend_contract::target_name);

}  // namespace
}  // namespace winsys_test

namespace tk::native {
Backend& backend() { return winsys_test::emulation(); }
}  // namespace tk::native
