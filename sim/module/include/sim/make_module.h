#pragma once

// Construction of one simulated module, shared by the rack and by the
// simulated boards that carry a module without plugging it into the rack.

#include <memory>
#include <string_view>

#include "sim/module.h"

namespace sim {

// A module of `family` (tq720a, tq280, tq590a) carrying a generated image
// (empty: the family's default) or a test's own image set, with its sensor
// file and a URI unique in the process ("sim-module://<family>/<n>").
// Throws std::invalid_argument for an unknown family or image.
std::shared_ptr<module> make_module(std::string_view family, std::string_view image = {}, plug_options options = {});
std::shared_ptr<module> make_module(std::string_view family, eeprom_image image, plug_options options = {});

}  // namespace sim
