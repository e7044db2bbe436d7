#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kite_fixture.h"
#include "sim/tq_sim_boards.h"

extern "C" void tqsim_boards_plug(const char* tq_sim);

namespace sim {
namespace {

// TQ_SIM's KITE tokens beside module and VKR tokens: kite plugs a KITE2,
// kite3 a KITE3 on super speed, kite:x is named once and skipped.
TEST(kite_tq_sim, kite_tokens_plug_kite_boards) {
  ::testing::internal::CaptureStderr();
  tqsim_boards_plug("kite, tq280, kite3, kite:x, vkr210");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "TQ_SIM: unknown board 'kite:x'\n");

  std::vector<std::uint8_t> kinds;
  std::vector<tq::usb::usb_speed> speeds;
  for (const auto& device : sim::tq_sim_boards()) {
    const auto kite = std::dynamic_pointer_cast<kite_board>(device);
    if (kite == nullptr || kite->path().empty()) continue;  // plugged by an earlier run
    kinds.push_back(kite->answer(0, kite_command::board_kind)[0]);
    speeds.push_back(kite->descriptors().speed);
  }
  EXPECT_EQ(kinds, (std::vector<std::uint8_t>{3, 8}));
  EXPECT_EQ(speeds, (std::vector<tq::usb::usb_speed>{tq::usb::usb_speed::high, tq::usb::usb_speed::super}));

  std::vector<std::uint16_t> products;
  for (const auto& device : tq::usb::present_devices()) products.push_back(device->descriptors().product_id);
  EXPECT_EQ(products, (std::vector<std::uint16_t>{0x01B1, 0x01B1, 0x8011}));
  tq::usb::sim_bus::instance().unplug_all();
}

}  // namespace
}  // namespace sim
