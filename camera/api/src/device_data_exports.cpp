// A camera's device data: identity, raw EEPROM records, their imports and
// the device reset.
#include "camera_export.h"

using namespace tessera;

namespace {

// A value that is always there: copied out, 0 "success".
template <typename Value>
bool hand_out(Value value, Value* out, tq720_error_details_t* error) {
  // The value arrives as an argument, so the camera's getter has already run when this test is
  // made; a null `out` stops only the copy.
  if (out == nullptr) return null_argument(error);
  *out = value;
  set_error(error, 0, "success");
  return true;
}

// A C-heap copy of raw bytes through one of the camera's raw getters.
template <typename Getter>
bool raw_copy(tq720_handle* handle, void** data, uint64_t* size, tq720_error_details_t* error, Getter getter) {
  return with_camera(handle, error, [&](tq720& camera) {
    // Bytes and size go out as a pair, so either one being null refuses the call before a copy is
    // made.
    if (data == nullptr || size == nullptr) return null_argument(error);
    // `getter` is a pointer to a member of device_data, applied to this camera's data, so the
    // three raw exports differ only in the member they name.
    return (camera.data().*getter)(data, size, error);
  });
}

}  // namespace

extern "C" {

bool tq720_get_serial_number(tq720_handle* handle, char** serial_number, tq720_error_details_t* error) {
  return with_camera(handle, error, [&](tq720& camera) {
    if (serial_number == nullptr) return null_argument(error);
    // The string becomes the caller's, who gives it back through tq720_release_pointer.
    return camera.data().serial_number(serial_number, error);
  });
}

bool tq720_get_prv_number(tq720_handle* handle, uint32_t* prv, tq720_error_details_t* error) {
  // `Value` is deduced from both the getter's result and `prv`, so the two types must match
  // exactly: changing the return type of prv_number without the export's pointer type stops the
  // build instead of converting quietly.
  return with_camera(handle, error, [&](tq720& camera) { return hand_out(camera.data().prv_number(), prv, error); });
}

bool tq720_get_prv_number64(tq720_handle* handle, uint64_t* prv, tq720_error_details_t* error) {
  return with_camera(handle, error, [&](tq720& camera) { return hand_out(camera.data().prv_number64(), prv, error); });
}

bool tq720_get_software_id(tq720_handle* handle, uint32_t* software_id, tq720_error_details_t* error) {
  return with_camera(handle, error,
                     [&](tq720& camera) { return hand_out(camera.data().software_id(), software_id, error); });
}

bool tq720_get_raw_production_data(tq720_handle* handle, void** data, uint64_t* size, tq720_error_details_t* error) {
  return raw_copy(handle, data, size, error, &device_data::raw_production_data);
}

bool tq720_get_raw_calibration_data(tq720_handle* handle, void** data, uint64_t* size, tq720_error_details_t* error) {
  return raw_copy(handle, data, size, error, &device_data::raw_calibration_data);
}

bool tq720_get_raw_user_data(tq720_handle* handle, void** data, uint64_t* size, tq720_error_details_t* error) {
  return raw_copy(handle, data, size, error, &device_data::raw_user_data);
}

bool tq720_set_raw_calibration_data(tq720_handle* handle, const uint8_t* data, uint64_t size,
                                    tq720_error_details_t* error) {
  return with_camera(handle, error, [&](tq720& camera) {
    // The span only views the caller's memory, so the buffer must stay in place for the whole
    // call. When caller_bytes answers false the import ends as a null argument, before the camera
    // is asked for anything.
    std::span<const std::uint8_t> bytes;
    if (!caller_bytes(data, size, bytes)) return null_argument(error);
    return camera.set_raw_calibration_data(bytes, error);
  });
}

bool tq720_set_raw_user_data(tq720_handle* handle, const uint8_t* data, uint64_t size, tq720_error_details_t* error) {
  return with_camera(handle, error, [&](tq720& camera) {
    std::span<const std::uint8_t> bytes;
    if (!caller_bytes(data, size, bytes)) return null_argument(error);
    // Imports go through the camera itself, while the raw getters read from camera.data().
    return camera.set_raw_user_data(bytes, error);
  });
}

bool tq720_reset_device(tq720_handle* handle, tq720_error_details_t* error) {
  return with_camera(handle, error, [&](tq720& camera) { return camera.reset_device(error); });
}

}  // extern "C"
