#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/vkr_board.h"
#include "tq/usb/events.h"
#include "tq/usb/sim_bus.h"

extern "C" void tqsim_boards_plug(const char* tq_sim);

namespace sim {
namespace {

// What TQ_SIM plugs: the board tokens in order, module tokens left to the
// rack, each bad board token named once on stderr.
TEST(tq_sim_boards, board_tokens_plug_boards_and_bad_ones_are_named_once) {
  ::testing::internal::CaptureStderr();
  tqsim_boards_plug("vkr210, tq280, vkr610:tq720a@tq720a_dual, kite:x, vkr610:tq999, vkr610, vkr210:lines");
  const auto complaints = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(complaints,
            "TQ_SIM: unknown board 'kite:x'\n"
            "TQ_SIM: unknown module 'vkr610:tq999'\n"
            "TQ_SIM: unknown board 'vkr610'\n");

  std::vector<std::uint16_t> products;
  for (const auto& device : tq::usb::present_devices()) products.push_back(device->descriptors().product_id);
  EXPECT_EQ(products, (std::vector<std::uint16_t>{vkr210_config.product_id, vkr610_config.product_id,
                                                  vkr210_config.product_id}));
  EXPECT_EQ(tq::usb::sim_bus::instance().plugged().size(), 3u);
  tq::usb::sim_bus::instance().unplug_all();
}

}  // namespace
}  // namespace sim
