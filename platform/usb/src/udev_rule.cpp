/*
 * Finds the udev rule file to show the user, preferring an installed copy over the source tree's
 * relative path.
 */
#include "udev_rule.h"

#include <filesystem>
#include <system_error>

namespace tq::usb {

std::string udev_rule_path(const std::string& library_folder) {
  constexpr const char* rule = "70-tq720-boards.rules";
  const auto installed =
      (std::filesystem::path(library_folder) / TQ_UDEV_RULES_FROM_LIBRARY / rule).lexically_normal();
  std::error_code error;
  // The error_code form gives false for a missing or unreadable path instead of throwing.
  if (std::filesystem::is_regular_file(installed, error)) return installed.string();
  return std::string("platform/usb/udev/") + rule;
}

}  // namespace tq::usb
