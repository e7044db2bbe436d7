#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lynx_fixture.h"
#include "sim/tq_sim_boards.h"

extern "C" void tqsim_boards_plug(const char* tq_sim);

namespace sim {
namespace {

// lynx100 and lynx301 each plug a board of that model in boot mode; a lynx
// token with ':' is named once and skipped.
TEST(lynx_tq_sim, lynx_tokens_plug_boards_in_boot_mode) {
  ::testing::internal::CaptureStderr();
  tqsim_boards_plug("lynx301, tq280, lynx100, lynx301:x");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "TQ_SIM: unknown board 'lynx301:x'\n");

  std::vector<std::string> models;
  for (const auto& device : sim::tq_sim_boards()) {
    const auto lynx = std::dynamic_pointer_cast<lynx_board>(device);
    if (lynx == nullptr || lynx->path().empty()) continue;
    models.emplace_back(lynx->model().name);
    EXPECT_EQ(lynx->mode(), lynx_mode::boot);
  }
  EXPECT_EQ(models, (std::vector<std::string>{"LYNX301", "LYNX100"}));
  tq::usb::sim_bus::instance().unplug_all();
}

}  // namespace
}  // namespace sim
