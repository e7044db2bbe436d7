#pragma once
// The text tq720_info should print for simulated modules, built from the
// data generator's manifest, the EEPROM images it wrote and the rack's URIs.
#include <cstdint>
#include <string>
#include <vector>

namespace tessera::testing {

using bytes = std::vector<std::uint8_t>;

// A calibrated mode as the block lists it; its name comes from the
// manifest's configuration list.
struct listed_mode {
  std::uint32_t uid;
  const char* range;
  const char* resolution;
  const char* frame_rate;
};

// The record of `kind` ("production", "calibration") as the image holds it
// in its first EEPROM; empty when the image has none.
bytes image_record(const std::string& image, const std::string& kind);

// The serial number and PRV the image's production record carries.
std::string image_serial(const std::string& image);
int image_prv(const std::string& image);

// One complete block: identity, firmware 2.3 with bus width 2, the modes,
// and the dumps of both records with their confirmations.
std::string expected_block(const std::string& uri, const std::string& image, const std::vector<listed_mode>& modes,
                           const bytes& production, const bytes& calibration);

// The tool's own lines of a program's standard output: the library's log
// lines and the enumerator's software-id lines are left out.
std::string tool_lines(const std::string& output);

}  // namespace tessera::testing
