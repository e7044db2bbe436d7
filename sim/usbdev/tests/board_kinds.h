#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tq/usb/interface_classes.h"
#include "tq/usb/sim_device.h"

// The boards of the four capture drivers, for tests that run one case over
// every driver.
namespace sim::testing {

struct board_kind {
  std::string name;
  // A board of the kind with that serial, ready to stream where it can.
  std::function<std::shared_ptr<tq::usb::sim_device>(const std::string& serial)> make;
  // Whether the driver lists its boards once when OpenNI2 starts (and so
  // still tries a board that left since), rather than following hot-plug.
  bool lists_at_start;
  // The icf file (under the board's icf folder) that makes the opened board
  // stream; empty when it streams as opened.
  std::string icf;
  // The stream's receive frame mode to set before the start; 0 to keep the
  // one it opens with.
  int receive_mode = 0;
};

const std::vector<board_kind>& board_kinds();

// The interface class the board's driver opens.
const tq::usb::interface_class& class_of(const tq::usb::sim_device& board);

// gtest parameter names: the kind's name.
inline std::string kind_name(const ::testing::TestParamInfo<board_kind>& info) { return info.param.name; }

}  // namespace sim::testing
