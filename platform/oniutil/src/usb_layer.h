#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "tq/win32/guid.h"

// State and rules shared by the listing and the connectivity events.
namespace oniutil::usb_layer {

bool initialized();

// The interface class to look in for the ids: the GUID set last, else the
// class the registry binds the ids to; none when neither exists.
std::optional<tq::win32::GUID> interface_class(std::uint16_t vendor_id, std::uint16_t product_id);

// Whether an interface path is reported for the ids: its device segment
// (`\\?\usb#<here>#<serial>#{<guid>}`) is "vid_%04x&pid_%04x" in any case,
// and it fits a usb_path_text. A matching path that does not fit is logged
// and left out.
bool reports_path(std::string_view path, std::uint16_t vendor_id, std::uint16_t product_id);

}  // namespace oniutil::usb_layer
