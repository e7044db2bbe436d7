#pragma once

// The library's one enumerator: enumerator_t over the library's records,
// reading each module's EEPROM through its own control interface.

#include "config/configuration_handler.h"
#include "device/camera_handle.h"
#include "device/enumerator.h"
#include "tq720.h"

namespace tessera {

using tq720_enumerator_base = enumerator_t<tq720_configuration_handler, tq720_device_event_callback,
                                           tq720_device_event_callback, tq720_device_t, tq720_handle>;

class tq720_enumerator final : public tq720_enumerator_base {
 public:
  using tq720_enumerator_base::tq720_enumerator_base;
  // Stops listening while the whole object is there: an arrival being
  // handled still calls load_device_data.
  ~tq720_enumerator() override { stop_listening(); }

  // Reads the module's production, user and calibration data once, with the
  // bundle's fallbacks when the EEPROM has none.
  loaded_device_data load_device_data(const OniDeviceInfo& info) override;
};

}  // namespace tessera
