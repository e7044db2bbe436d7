/*
 * Checks the register values worked out for a mode, first the timing fields and then the format
 * and tag fields. Both tests fill in only the facts they need and look results up by field name
 * through values_of.
 */
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "sim/mode_registers.h"

namespace sim {
namespace {

std::map<std::string, std::uint32_t> values_of(const mode_settings& settings) {
  std::map<std::string, std::uint32_t> values;
  for (const auto& [name, value] : expected_registers(settings)) {
    // A repeated name would keep its last value. Looking up a name that was not produced yields 0
    // and adds it, so presence has to be tested with count() before such a lookup.
    values[name] = value;
  }
  return values;
}

// The sensor's period is frame_length_line x line_length + frame_su_length.
TEST(expected_registers, time_the_frame_as_lines_behind_the_set_up) {
  struct timing_case {
    double rate;
    std::uint32_t frame_length_line;
  };
  for (const auto& [rate, frame_length_line] : {timing_case{30, 3988}, {60, 1988}, {15, 7988}}) {
    // Components and microframes stay 0, so the microframes add nothing and the period is dead
    // time plus set-up, exactly 1 / rate.
    mode_settings settings;
    auto& mode = settings.mode;
    mode.master_clock = 120e6;
    mode.integration_length = 0.0006;
    mode.line_length = 8.3333333e-06;
    mode.frame_su_length = 0.0001;
    mode.frame_dead_length = 1.0 / rate - mode.frame_su_length;
    auto values = values_of(settings);
    EXPECT_EQ(values["frame_length_line"], frame_length_line) << rate << " fps";
    EXPECT_EQ(values["frame_su_line"], 12u);
    // 8.3333333 us x 120 MHz is just under 1000 cycles, so this needs rounding and not truncation.
    EXPECT_EQ(values["line_length_clk"], 1000u);
    EXPECT_EQ(values["integ_clk"], 72000u);
  }
  // Without a line length there are no lines to count.
  for (const auto& [name, value] : expected_registers(mode_settings{})) {
    EXPECT_NE(name, "frame_length_line");
    EXPECT_NE(name, "frame_su_line");
  }
}

// The pixel format is the one asked for, else the sensor's reset one; the
// 32-bit tag goes only to a sensor that has it.
TEST(settings_of, take_format_and_tag_width_from_the_sensor) {
  mode_facts mode;
  mode.uid = 0x12345;
  const auto map = [](std::uint32_t format_reset, bool uid32) {
    sensor_map sensor;
    sensor.registers.push_back({"dutof_mode", 0x10, 3, 0, format_reset, "pixel format"});
    if (uid32) {
      sensor.registers.push_back({"tagid32", 0x14, 31, 0, 0, "32-bit tag"});
    }
    return sensor;
  };
  struct format_case {
    std::optional<std::uint32_t> asked;
    bool uid32;
    std::uint32_t format;
  };
  // The last case asks for format 0 while the reset value is 6, which tells a given zero from no
  // request.
  for (const auto& [asked, uid32, format] :
       {format_case{std::nullopt, false, 6}, {2u, false, 2}, {std::nullopt, true, 6}, {0u, true, 0}}) {
    auto values = values_of(settings_of(mode, map(6, uid32), asked));
    EXPECT_EQ(values["dutof_mode"], format);
    // The uid 0x12345 needs more than 16 bits: tagid keeps 0x2345 and only tagid32 carries it
    // whole.
    EXPECT_EQ(values["tagid"], 0x2345u);
    EXPECT_EQ(values.count("tagid32"), uid32 ? 1u : 0u);
    if (uid32) {
      EXPECT_EQ(values["tagid32"], 0x12345u);
    }
  }
  EXPECT_EQ(settings_of(mode, sensor_map{}).dutof_mode, 0u) << "a sensor without the field streams format 0";
}

}  // namespace
}  // namespace sim
