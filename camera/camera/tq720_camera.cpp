#include "camera/tq720_camera.h"

#include <memory>

#include "device/device_record.h"
#include "device/enumerator.h"

namespace tessera {

tq720::tq720(std::string control_path, std::string stream_path, tq720_device_event_callback disconnected,
             void* user_data, std::string data_bundle_path, production_data_t production,
             calibration_data_t calibration)
    : control_path_(std::move(control_path)),
      stream_path_(std::move(stream_path)),
      disconnected_(disconnected),
      user_data_(user_data),
      data_bundle_path_(std::move(data_bundle_path)),
      production_(std::move(production)),
      calibration_(std::move(calibration)) {}

void tq720::notify_disconnected() {
  disconnected_flag_ = true;
  if (disconnected_ == nullptr) return;
  // Only modules with these USB ids are ever enumerated.
  const std::unique_ptr<tq720_device_t, decltype(&release_device_record)> device(
      make_device_record(module_vendor_id, module_product_id, production_.prv_number, production_.serial_number,
                         control_path_, stream_path_),
      &release_device_record);
  disconnected_(device.get(), user_data_);
}

}  // namespace tessera
