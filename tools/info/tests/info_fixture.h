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

// What the tq720a's calibration covers, with the figures its modes derive
// from the region and frequencies of the bundle.
inline const std::vector<listed_mode> tq720a_modes{
    {0x0F01, "1.6", "480 x 360"}, {0x1000, "9.8", "480 x 360"}, {0x0F02, "1.6", "480 x 360"}};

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
