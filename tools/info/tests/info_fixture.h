#pragma once
// tq720_info's report in process: modules plugged in the rack, a working
// folder of the test's own for the two files, the project clock fast.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "device_report.h"
#include "golden_report.h"
#include "sim/rack.h"
#include "tq/clock.h"
#include "tq/scoped_working_directory.h"
#include "tq/temp_folder.h"

namespace tessera::testing {

// What the tq720a's calibration covers. Ranges are c / 2f at the single
// modes' 61.2 MHz and at the dual mode's first frequency, 40.8 MHz (its
// processor preset forces the first range); resolutions are the group's
// 480 x 360 region, cut to the tiny mode's native 96 x 20.
inline const std::vector<listed_mode> tq720a_modes{{0x0F01, "2.44928", "480 x 360", "30"},
                                                    {0x1000, "3.67393", "480 x 360", "30"},
                                                    {0x0F02, "2.44928", "96 x 20", "60"}};

class info_fixture : public ::testing::Test {
 protected:
  void TearDown() override { sim::rack::instance().reset(); }

  int run() { return run_info(out_, err_); }

  tq::clock::scoped_scale fast_clock_{0.001};
  tq::testing::temp_folder folder_{"tq720_info"};
  tq::testing::scoped_working_directory in_folder_{folder_.path()};
  std::ostringstream out_, err_;
};

}  // namespace tessera::testing
