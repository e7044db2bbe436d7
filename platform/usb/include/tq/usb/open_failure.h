#pragma once

#include <string>
#include <string_view>

#include "tq/usb/usb_types.h"

// Why a board could not be opened, as one line its user can act on: the
// drivers put it in their log and in OpenNI2's extended error.
namespace tq::usb {

struct interface_entry;

// "" for ok; otherwise what happened and, where the user can mend it, how.
TQ_USB_API std::string open_failure_text(transfer_status status);
// The text of the last failed open of the interface `path` in this process;
// empty when its last open succeeded or none was made. A failed open is
// tried again at the next open. A failure belongs to the board it was seen
// on: once that board has left the path, it is no longer given, whatever
// opened it last (a listing, an earlier open).
TQ_USB_API std::string last_open_failure(std::string_view path);
// Why a driver's open of the interface `path` failed: the line of its last
// failed open, or that the board left when the path is no longer present;
// empty when the USB layer saw no failure (the cause lies elsewhere).
TQ_USB_API std::string open_failure_reason(std::string_view path);
// The openers record each open's outcome on the interface they opened.
TQ_USB_API void record_open(const interface_entry& opened, transfer_status status);

}  // namespace tq::usb
