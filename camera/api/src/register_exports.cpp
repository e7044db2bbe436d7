// Sensor registers and the registers behind the sensor's SPI master.
#include "camera_export.h"

using namespace tessera;

extern "C" {

bool tq720_get_sensor_register(tq720_handle* handle, uint32_t address, uint8_t msb, uint8_t lsb, uint32_t* value,
                               tq720_error_details_t* error) {
  return with_camera(handle, error, [&](tq720& camera) {
    // The bit range is given high end first: msb 15 with lsb 0 asks for sixteen bits, 15 down to
    // 0. Both are uint8_t, so swapped arguments still compile.
    return value == nullptr ? null_argument(error) : camera.get_sensor_register(address, msb, lsb, value, error);
  });
}

bool tq720_set_sensor_register(tq720_handle* handle, uint32_t address, uint8_t msb, uint8_t lsb, uint32_t value,
                               tq720_error_details_t* error) {
  // `value` is passed on whole; nothing here cuts it to the width that msb and lsb span.
  return with_camera(handle, error,
                     [&](tq720& camera) { return camera.set_sensor_register(address, msb, lsb, value, error); });
}

bool tq720_get_spi_register(tq720_handle* handle, uint32_t address, uint8_t address_length, uint32_t* value,
                            uint8_t data_length, tq720_error_details_t* error) {
  return with_camera(handle, error, [&](tq720& camera) {
    // The place for the result sits between the two lengths, where tq720_set_spi_register has its
    // value. Both lengths are uint8_t and go to the camera unchecked.
    return value == nullptr ? null_argument(error)
                            : camera.get_spi_register(address, address_length, value, data_length, error);
  });
}

bool tq720_set_spi_register(tq720_handle* handle, uint32_t address, uint8_t address_length, uint32_t value,
                            uint8_t data_length, tq720_error_details_t* error) {
  return with_camera(handle, error, [&](tq720& camera) {
    return camera.set_spi_register(address, address_length, value, data_length, error);
  });
}

}  // extern "C"
