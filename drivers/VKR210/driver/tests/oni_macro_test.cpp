// The macro commands through the real OpenNI2: an icf of the fixture files
// loaded by path sends its traffic to the board, and the gain and focus the
// stream properties set reach the sensor through the exposure profiles and
// the focus macro the icf assigned.

#include <gmock/gmock.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "oni_fixture.h"
#include "source_paths.h"
#include "tq/temp_folder.h"

namespace vkr::testing {
namespace {

std::string fixture(const std::string& name) { return std::string(TQ_TEST_FIXTURES) + "/" + name; }

// Channel 0's sensor: its register information, the gain and shutter profiles, the
// focus macro and its register definitions, all by path.
std::string sensor_icf(const std::string& focus_macro = "focus_clamp.ism") {
  return "// [Begin]\n// Description: the test sensor on channel 0\n// Activate channel: CH0\n"
         "// Mode information: w=640, h=480, fps=30\n// Color pattern: BGbGrR\n// [End]\n"
         "system.load_multi_info(\"" + fixture("sensor_exposure_info.def") + "\", 1, 1, \"sensor\", 0)\n"
         "exposure.load_info(0, 1, \"gain03\", \"" + fixture("sensor_gain.ini") + "\", 1)\n"
         "exposure.load_info(1, 1, \"shutter03\", \"" + fixture("sensor_shutter.ini") + "\", 1)\n"
         "focus.assign_macro(\"" + fixture(focus_macro) + "\", 1)\n"
         "system.def_load(\"" + fixture("bring_up.def") + "\")\n"
         "system.def_send()\n";
}

class macro_test : public oni_fixture {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(load_sensor(sensor_icf())); }

  void load_sensor(const std::string& text) {
    ASSERT_NO_FATAL_FAILURE(open_one());
    const std::string icf = folder.write("sensor.icf", text).string();
    mark = tq::usb::sim_bus::instance().journal().last_sequence();
    ASSERT_EQ(load_icf(icf.c_str()), ONI_STATUS_OK) << extended_error();
    ASSERT_NO_FATAL_FAILURE(create_stream());
  }

  // The board's I2C lines since the icf load started, without the device.
  std::vector<std::string> traffic() const {
    std::vector<std::string> lines;
    for (auto entry : tq::usb::sim_bus::instance().journal().entries_after(mark)) {
      if (entry.kind != tq::usb::journal_kind::i2c && entry.kind != tq::usb::journal_kind::i2c_burst) continue;
      entry.device.clear();
      lines.push_back(tq::usb::to_text(entry));
    }
    return lines;
  }

  template <typename Param>
  OniStatus set(int property, Param param) {
    return oniStreamSetProperty(stream, property, &param, sizeof(param));
  }
  template <typename Param>
  Param get(int property) {
    Param param{};
    int size = sizeof(param);
    EXPECT_EQ(oniStreamGetProperty(stream, property, &param, &size), ONI_STATUS_OK);
    return param;
  }
  OniStatus set_exposure(int property, double value) {
    ExposureValueParam param{};
    param.value = value;
    return set(property, param);
  }
  double exposure(int property) { return get<ExposureValueParam>(property).value; }
  // "<min>..<max>" as the driver prints a range, from its two properties.
  std::string limits(int minimum, int maximum) {
    char text[64];
    std::snprintf(text, sizeof text, "%g..%g", exposure(minimum), exposure(maximum));
    return text;
  }
  OniStatus set_focus(int position) {
    FocusValueParam param{};
    param.position = position;
    return set(STREAM_PROPERTY_FOCUS, param);
  }
  int focus() { return get<FocusValueParam>(STREAM_PROPERTY_FOCUS).position; }

  tq::testing::temp_folder folder{"vkr macro icf"};
  std::uint64_t mark = 0;
};

// The definitions, then the loaded profiles' defaults on channel 0's sensor
// (gain 0 dB, then the shutter's frame length and shutter lines, each byte
// at its own address, high byte first) and the sensor-enable read of the
// defaults applied after a load.
TEST_F(macro_test, the_icf_by_path_sends_its_golden_traffic) {
  EXPECT_THAT(traffic(), ::testing::ElementsAre("i2c write 10 00203009 0 20", "i2c write 10 0020300a 0 10",
                                                "i2c write 10 21003009 0 00", "i2c write 10 2100300a 0 00",
                                                "i2c write 10 21003010 0 00", "i2c read 10 21003011 0 00",
                                                "i2c write 10 21003011 0 00", "i2c write 10 21003019 0 04",
                                                "i2c write 10 21003018 0 65", "i2c write 10 21003021 0 04",
                                                "i2c write 10 21003020 0 64", "i2c read 10 00040004 0 0f"));
  EXPECT_EQ(boards.back()->register_value(0x21003018, 2), 0x465u);
  EXPECT_EQ(boards.back()->register_value(0x21003020, 2), 0x464u);
}

TEST_F(macro_test, gain_lands_in_the_registers_the_profile_computes_and_out_of_limits_is_refused) {
  ASSERT_EQ(set_exposure(STREAM_PROPERTY_GAIN, 30.0), ONI_STATUS_OK) << extended_error();
  // 30 dB: analogue 24 dB (240 steps of 0.1 dB), digital 6 dB (60 steps).
  EXPECT_EQ(boards.back()->register_value(0x21003009, 1), 0xF0u);
  EXPECT_EQ(boards.back()->register_value(0x2100300A, 1), 0x3Cu);
  // The application learns the value and the range from the extended error.
  const std::string range = " is out of its range " + limits(STREAM_PROPERTY_GAIN_MIN, STREAM_PROPERTY_GAIN_MAX) + " (channel 0, index 0)";
  EXPECT_EQ(set_exposure(STREAM_PROPERTY_GAIN, 99.0), ONI_STATUS_ERROR);
  EXPECT_THAT(extended_error(), ::testing::HasSubstr("Gain 99" + range));
  EXPECT_EQ(exposure(STREAM_PROPERTY_GAIN), 30.0);
  EXPECT_EQ(set_exposure(STREAM_PROPERTY_GAIN, std::nan("")), ONI_STATUS_ERROR);
  EXPECT_THAT(extended_error(), ::testing::HasSubstr("Gain nan" + range));
  EXPECT_EQ(exposure(STREAM_PROPERTY_GAIN), 30.0);
}

TEST_F(macro_test, exposure_reaches_the_shutter_registers_and_out_of_limits_is_refused) {
  mark = tq::usb::sim_bus::instance().journal().last_sequence();
  ASSERT_EQ(set_exposure(STREAM_PROPERTY_EXPOSURE, 10.0), ONI_STATUS_OK) << extended_error();
  EXPECT_THAT(traffic(), ::testing::Contains(::testing::StartsWith("i2c write 10 21003020 0 ")));
  // The shutter runs in whole lines.
  const double held = exposure(STREAM_PROPERTY_EXPOSURE);
  EXPECT_NEAR(held, 10.0, 0.03);
  const std::string range = limits(STREAM_PROPERTY_EXPOSURE_MIN, STREAM_PROPERTY_EXPOSURE_MAX);
  EXPECT_EQ(set_exposure(STREAM_PROPERTY_EXPOSURE, 1e9), ONI_STATUS_ERROR);
  EXPECT_THAT(extended_error(),
              ::testing::HasSubstr("Exposure 1e+09 is out of its range " + range + " (channel 0, index 0)"));
  EXPECT_EQ(exposure(STREAM_PROPERTY_EXPOSURE), held);
}

TEST_F(macro_test, focus_moves_through_the_macro_and_out_of_range_is_a_bad_parameter) {
  ASSERT_EQ(set_focus(500), ONI_STATUS_OK) << extended_error();
  EXPECT_EQ(focus(), 500);
  EXPECT_EQ(set_focus(100000), ONI_STATUS_BAD_PARAMETER);
  EXPECT_EQ(focus(), 500);
}

// A focus macro that starts a focus run itself (here for every move but the
// ones to the ends) has the inner run refused: the move fails, the lens stays
// at the minimum the icf load found.
class reentering_focus_test : public macro_test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(load_sensor(sensor_icf("focus_reenter.ism"))); }
};

TEST_F(reentering_focus_test, a_focus_run_inside_a_focus_run_is_refused) {
  EXPECT_EQ(set_focus(500), ONI_STATUS_ERROR);
  EXPECT_EQ(focus(), 100);
}

}  // namespace
}  // namespace vkr::testing
