// Sensor registers and the registers behind the sensor's SPI master.
#include "camera/tq720_camera.h"
#include "export_boundary.h"
#include "library_state.h"

using namespace tessera;

namespace {

// The camera behind a valid handle, else null with the handle's error.
tq720* camera_for(tq720_handle* handle, tq720_error_details_t* error) {
  return check_handle(handle, error) ? &static_cast<tq720&>(*handle->camera) : nullptr;
}

// As above, and null with -3 when the out pointer is null.
tq720* camera_for(tq720_handle* handle, const void* out, tq720_error_details_t* error) {
  auto* camera = camera_for(handle, error);
  if (camera != nullptr && out == nullptr) {
    set_error(error, -3, null_pointer_text);
    return nullptr;
  }
  return camera;
}

}  // namespace

extern "C" {

bool tq720_get_sensor_register(tq720_handle* handle, uint32_t address, uint8_t msb, uint8_t lsb, uint32_t* value,
                               tq720_error_details_t* error) {
  return exported(
      [&] {
        auto* camera = camera_for(handle, value, error);
        return camera != nullptr && camera->get_sensor_register(address, msb, lsb, value, error);
      },
      runtime_exception(error));
}

bool tq720_set_sensor_register(tq720_handle* handle, uint32_t address, uint8_t msb, uint8_t lsb, uint32_t value,
                               tq720_error_details_t* error) {
  return exported(
      [&] {
        auto* camera = camera_for(handle, error);
        return camera != nullptr && camera->set_sensor_register(address, msb, lsb, value, error);
      },
      runtime_exception(error));
}

bool tq720_get_spi_register(tq720_handle* handle, uint32_t address, uint8_t address_length, uint32_t* value,
                            uint8_t data_length, tq720_error_details_t* error) {
  return exported(
      [&] {
        auto* camera = camera_for(handle, value, error);
        return camera != nullptr && camera->get_spi_register(address, address_length, value, data_length, error);
      },
      runtime_exception(error));
}

bool tq720_set_spi_register(tq720_handle* handle, uint32_t address, uint8_t address_length, uint32_t value,
                            uint8_t data_length, tq720_error_details_t* error) {
  return exported(
      [&] {
        auto* camera = camera_for(handle, error);
        return camera != nullptr && camera->set_spi_register(address, address_length, value, data_length, error);
      },
      runtime_exception(error));
}

}  // extern "C"
