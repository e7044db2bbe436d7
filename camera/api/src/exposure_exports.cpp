// A camera's exposure, frame rate, auto exposure, processor-parameter output
// and external-trigger settings. The entries naming a configuration log an
// exception with its uid.
#include "camera_export.h"

using namespace tessera;

namespace {

// A range of one configuration; both bounds must be given.
template <typename Value>
bool range_of(tq720_handle* handle, uint32_t uid, Value* minimum, Value* maximum, tq720_error_details_t* error,
              bool (tq720::*getter)(std::uint32_t, Value*, Value*, tq720_error_details_t*)) {
  // `Value` follows from the two bounds and must agree with the getter's signature: float for
  // frame rates, uint32_t for trigger delay and factor. A getter with another bound type does not
  // compile.
  return with_camera_for_uid(handle, uid, error, [&](tq720& camera) {
    // One missing bound refuses the whole call, so a caller interested only in the maximum still
    // passes a place for the minimum.
    if (minimum == nullptr || maximum == nullptr) return null_argument(error);
    return (camera.*getter)(uid, minimum, maximum, error);
  });
}

}  // namespace

extern "C" {

bool tq720_set_exposure_time(tq720_handle* handle, uint32_t exposure, tq720_error_details_t* error) {
  // No uid is named here, in contrast to tq720_update_default_exposure_time, which takes the uid
  // of the configuration it concerns.
  return with_camera(handle, error, [&](tq720& camera) { return camera.set_exposure(exposure, error); });
}

bool tq720_set_frame_rate(tq720_handle* handle, float frames_per_second, tq720_error_details_t* error) {
  return with_camera(handle, error, [&](tq720& camera) { return camera.set_frame_rate(frames_per_second, error); });
}

bool tq720_get_exposure_time_list(tq720_handle* handle, uint32_t uid, uint32_t** list, uint64_t* count,
                                  tq720_error_details_t* error) {
  return with_camera_for_uid(handle, uid, error, [&](tq720& camera) {
    // List and count are needed together: without the count the caller could not tell where the
    // array ends.
    if (list == nullptr || count == nullptr) return null_argument(error);
    return camera.get_exposure_time_list(uid, list, count, error);
  });
}

bool tq720_get_frame_rate_range(tq720_handle* handle, uint32_t uid, float* minimum, float* maximum,
                                tq720_error_details_t* error) {
  return range_of(handle, uid, minimum, maximum, error, &tq720::get_frame_rate_range);
}

bool tq720_get_trigger_delay_range(tq720_handle* handle, uint32_t uid, uint32_t* minimum, uint32_t* maximum,
                                   tq720_error_details_t* error) {
  return range_of(handle, uid, minimum, maximum, error, &tq720::get_trigger_delay_range);
}

bool tq720_get_trigger_factor_range(tq720_handle* handle, uint32_t uid, uint32_t* minimum, uint32_t* maximum,
                                    tq720_error_details_t* error) {
  return range_of(handle, uid, minimum, maximum, error, &tq720::get_trigger_factor_range);
}

bool tq720_set_auto_exposure(tq720_handle* handle, uint32_t uid, int32_t state, tq720_error_details_t* error) {
  // `state` stays signed and is not reduced to on and off, so set_auto_exposure receives a 2 or a
  // -1 unchanged.
  return with_camera_for_uid(handle, uid, error,
                             [&](tq720& camera) { return camera.set_auto_exposure(uid, state, error); });
}

bool tq720_set_auto_exposure_roi(tq720_handle* handle, uint32_t uid, uint32_t x, uint32_t y, uint32_t width,
                                 uint32_t height, tq720_error_details_t* error) {
  return with_camera_for_uid(handle, uid, error, [&](tq720& camera) {
    // The four numbers fill roi_t by position. They share one type, so a changed order of fields
    // in roi_t would still compile and send, for example, the width as y. No limits are applied
    // here: a zero width or height reaches the camera as given.
    return camera.set_auto_exposure_roi(uid, roi_t{x, y, width, height}, error);
  });
}

bool tq720_get_dscp_processor_parameters_output(tq720_handle* handle, uint8_t* state, tq720_error_details_t* error) {
  return with_camera(handle, error, [&](tq720& camera) {
    if (state == nullptr) return null_argument(error);
    return camera.get_processor_parameters_output(state, error);
  });
}

bool tq720_set_dscp_processor_parameters_output(tq720_handle* handle, uint8_t state, tq720_error_details_t* error) {
  // The byte goes on as it is, so a 2 reaches the camera as 2 and not as 1.
  return with_camera(handle, error,
                     [&](tq720& camera) { return camera.set_processor_parameters_output(state, error); });
}

bool tq720_update_default_exposure_time(tq720_handle* handle, uint32_t uid, uint32_t exposure,
                                        tq720_error_details_t* error) {
  return with_camera_for_uid(handle, uid, error,
                             [&](tq720& camera) { return camera.update_default_exposure_time(uid, exposure, error); });
}

bool tq720_update_default_frame_rate(tq720_handle* handle, uint32_t uid, float frames_per_second,
                                     tq720_error_details_t* error) {
  return with_camera_for_uid(handle, uid, error, [&](tq720& camera) {
    return camera.update_default_frame_rate(uid, frames_per_second, error);
  });
}

bool tq720_update_default_trigger_delay(tq720_handle* handle, uint32_t uid, float delay, tq720_error_details_t* error) {
  // The delay is a float here although tq720_get_trigger_delay_range reports uint32_t bounds: a
  // delay of 1.5 is passed on unrounded, and a caller comparing it with the range mixes the two
  // types.
  return with_camera_for_uid(handle, uid, error,
                             [&](tq720& camera) { return camera.update_default_trigger_delay(uid, delay, error); });
}

bool tq720_update_default_trigger_factor(tq720_handle* handle, uint32_t uid, uint32_t factor_a, uint32_t factor_b,
                                         tq720_error_details_t* error) {
  return with_camera_for_uid(handle, uid, error, [&](tq720& camera) {
    // Both factors have the same type, so the compiler would not notice them swapped; factor_a has
    // to stay ahead of factor_b on the way to the camera.
    return camera.update_default_trigger_factor(uid, factor_a, factor_b, error);
  });
}

bool tq720_update_default_trigger_mode(tq720_handle* handle, uint32_t uid, uint32_t trigger_mode,
                                       tq720_error_details_t* error) {
  // The mode travels as a plain uint32_t and no value is filtered out here, so the verdict on it
  // is the camera's.
  return with_camera_for_uid(
      handle, uid, error, [&](tq720& camera) { return camera.update_default_trigger_mode(uid, trigger_mode, error); });
}

}  // extern "C"
