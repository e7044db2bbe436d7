/*
 * Holds one constant table per sensor family saying where each embedded value sits, and hands out
 * the one asked for by reference. The tables have static storage, so a returned reference stays
 * valid for the whole run. A slot gives a first embedded byte and a count: tq280's exposure {1,
 * 88, 4} covers bytes 88, 90, 92 and 94 of row B.
 */
#include "sensor_layout.h"

namespace sim::frame {
namespace {

constexpr sensor_layout tq280{
    .rows = 2,
    .uid_byte = {0, 60, 1}, .uid_mask = 0x7F, .uframe_in_uid_byte = false, .uframe = {1, 62, 1},
    .frame_counter = {1, 60, 1}, .counts_microframes = false, .component = {1, 66, 1},
    .temperature = {0, 76, 1}, .temperature_flag = {0, 72, 1}, .exposure = {1, 88, 4},
    .has_mode_uid = false, .mode_uid = {}, .exttemp = {0, 106, 0}, .marker_at_380_only = false};

constexpr sensor_layout tq720{
    .rows = 2,
    .uid_byte = {0, 58, 1}, .uid_mask = 0x0F, .uframe_in_uid_byte = true, .uframe = {},
    .frame_counter = {1, 90, 1}, .counts_microframes = true, .component = {1, 96, 1},
    .temperature = {0, 78, 1}, .temperature_flag = {0, 74, 1}, .exposure = {1, 106, 4},
    .has_mode_uid = false, .mode_uid = {}, .exttemp = {1, 66, 0}, .marker_at_380_only = false};

constexpr sensor_layout tq590{
    .rows = 3,
    .uid_byte = {0, 58, 1}, .uid_mask = 0x7F, .uframe_in_uid_byte = false, .uframe = {1, 32, 1},
    .frame_counter = {1, 30, 1}, .counts_microframes = false, .component = {1, 36, 1},
    .temperature = {0, 74, 1}, .temperature_flag = {0, 70, 1}, .exposure = {1, 58, 4},
    .has_mode_uid = true, .mode_uid = {2, 6, 8}, .exttemp = {2, 26, 0}, .marker_at_380_only = true};

}  // namespace

const sensor_layout& layout_of(family f)
{
  switch (f) {
  case family::tq720:
    return tq720;
  case family::tq590:
    return tq590;
  // Leaves the switch rather than returning, so a value outside the enumeration also ends at a
  // table.
  case family::tq280:
    break;
  }
  return tq280;
}

}  // namespace sim::frame
