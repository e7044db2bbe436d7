#pragma once

#include <string>
#include <vector>

#include "bundle_members.h"
#include "eeprom_images.h"
#include "json_source.h"

namespace bundlegen {

// A damaged archive of bad/ and the member whose header was damaged.
struct bad_fixture {
  std::string file;
  std::string member;
};

// The figures the tests check the bundle and the images against.
json make_manifest(const configuration_source& source, const member_map& members,
                   const std::vector<eeprom_image>& images, const std::vector<bad_fixture>& bad_zips);

}  // namespace bundlegen
