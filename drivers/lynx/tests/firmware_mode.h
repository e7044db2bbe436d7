#pragma once

#include "sim/lynx_board.h"

namespace lynx_testing {

// A board of the model plugged as if its firmware ran already.
inline sim::lynx_board_options FirmwareMode(const sim::lynx_model& model = sim::lynx301_model)
{
    sim::lynx_board_options options;
    options.model = &model;
    options.in_firmware_mode = true;
    return options;
}

}  // namespace lynx_testing
