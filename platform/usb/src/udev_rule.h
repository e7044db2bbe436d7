#pragma once

#include <string>

namespace tq::usb {

// The udev rule that lets the logged-in user open the boards, named where
// the user finds it: the copy an install put under its prefix, seen from
// the folder holding libtq_usb, or else the source tree's.
std::string udev_rule_path(const std::string& library_folder);

}  // namespace tq::usb
