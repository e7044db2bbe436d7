#include "board_kinds.h"

#include "sim/kite_board.h"
#include "sim/lynx_board.h"
#include "sim/vkr_board.h"

namespace sim::testing {
namespace {

using board_maker = decltype(board_kind::make);

// Boards built from `options` under the serial asked for; `leading` comes
// first among the board's constructor arguments.
template <class Board, class Options, class... Leading>
board_maker boards_of(Options options, const Leading*... leading) {
  return [=](const std::string& serial) -> std::shared_ptr<tq::usb::sim_device> {
    auto named = options;
    named.serial = serial;
    return std::make_shared<Board>(*leading..., named);
  };
}

// A VKR610 whose frames are the test pattern instead of a carried module's
// parts (a module streams only once the camera library has set it up).
constexpr vkr_board_config vkr610_pattern = [] {
  vkr_board_config config = vkr610_config;
  config.carries_module = false;
  return config;
}();

// Small frames: every byte passes usbdevfs as the test bed's copy.
lynx_board_options running_firmware() {
  lynx_board_options options;
  options.in_firmware_mode = true;
  options.width = 320;
  options.height = 240;
  return options;
}

// The VKR boards' frames as they come, without the carried module the
// processed modes would ask for.
constexpr int raw_frames = 2;

}  // namespace

const std::vector<board_kind>& board_kinds() {
  static const std::vector<board_kind> kinds{
      {"VKR210", boards_of<vkr_board>(vkr_board_options{}, &vkr210_config), true,
       "VKR210/VKR210_640x480_GRAY16.icf", raw_frames},
      {"VKR610", boards_of<vkr_board>(vkr_board_options{}, &vkr610_pattern), false,
       "VKR610/VKR610_640x480_GRAY16.icf", raw_frames},
      {"KITE", boards_of<kite_board>(kite_board_options{}), true, "KITE2/sim_mipi.icf"},
      {"LYNX", boards_of<lynx_board>(running_firmware()), false, ""},
  };
  return kinds;
}

const tq::usb::interface_class& class_of(const tq::usb::sim_device& board) {
  const auto d = board.descriptors();
  return *tq::usb::class_of(d.vendor_id, d.product_id);
}

}  // namespace sim::testing
