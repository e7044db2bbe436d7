// Camera properties: reading and switching them by id, the six entries that
// each switch one fixed property, and the performance-monitoring switch.
// Properties 9 and 106 belong to the whole library and need no camera.
#include "camera_export.h"
#include "config/records/error_record.h"

using namespace tessera;

namespace {

// The entries that switch one fixed property.
bool set_fixed_property(tq720_handle* handle, std::uint32_t id, std::int32_t state, tq720_error_details_t* error) {
  // The signed state is converted to the unsigned property value, so 1 stays 1 and -1 arrives as
  // 4294967295; no value is refused here.
  return with_camera(handle, error,
                     [&](tq720& camera) { return camera.set_property(id, static_cast<std::uint32_t>(state), error); });
}

}  // namespace

extern "C" {

bool tq720_set_property(tq720_handle* handle, tq720_property_t property, uint32_t value, tq720_error_details_t* error) {
  // The two library-wide properties are handled before a camera is looked up, so they can be set
  // with a null handle and before tq720_initialize.
  switch (property) {
    case TQ720_PROPERTY_LOG_LEVEL:
      // This branch does not pass through with_camera, so it brings its own exception boundary: an
      // exception from the logger must become an answer and not cross the C interface.
      return exported(
          [&] {
            set_log_level_property(value);
            return succeed(error);
          },
          runtime_exception(error));
    case TQ720_PROPERTY_LOG_OUTPUT:
      return exported(
          [&] {
            set_log_output_property(value);
            return succeed(error);
          },
          runtime_exception(error));
    default:
      // Any other id goes to the camera to be judged, whether it is a known property or not.
      return with_camera(handle, error, [&](tq720& camera) { return camera.set_property(property, value, error); });
  }
}

bool tq720_get_property(tq720_handle* handle, tq720_property_t property, uint32_t* value,
                        tq720_error_details_t* error) {
  // Tested ahead of the switch, so it covers the library-wide reads as well; a call with both a
  // bad handle and a null `value` is answered for the null `value`.
  if (value == nullptr) return null_argument(error);
  switch (property) {
    // The stored number comes back, not the logger's effective level: after setting 5 a read gives
    // 5, although the logger treats it like any value other than 1. After tq720_shutdown it reads
    // 0.
    case TQ720_PROPERTY_LOG_LEVEL:
      *value = log_level_property;
      return succeed(error);
    case TQ720_PROPERTY_LOG_OUTPUT:
      *value = log_output_property;
      return succeed(error);
    default:
      return with_camera(handle, error, [&](tq720& camera) { return camera.get_property(property, value, error); });
  }
}

bool tq720_set_filtering(tq720_handle* handle, int32_t state, tq720_error_details_t* error) {
  return set_fixed_property(handle, TQ720_PROPERTY_FILTERING, state, error);
}

bool tq720_set_x_and_y_property_state(tq720_handle* handle, int32_t state, tq720_error_details_t* error) {
  return set_fixed_property(handle, TQ720_PROPERTY_X_AND_Y, state, error);
}

bool tq720_set_int16_depth_calculation(tq720_handle* handle, int32_t state, tq720_error_details_t* error) {
  return set_fixed_property(handle, TQ720_PROPERTY_INT16_DEPTH, state, error);
}

bool tq720_set_float_depth_calculation(tq720_handle* handle, int32_t state, tq720_error_details_t* error) {
  return set_fixed_property(handle, TQ720_PROPERTY_FLOAT_DEPTH, state, error);
}

bool tq720_set_confidence_filtering(tq720_handle* handle, int32_t state, tq720_error_details_t* error) {
  return set_fixed_property(handle, TQ720_PROPERTY_CONFIDENCE_FILTERING, state, error);
}

bool tq720_set_update_uid_property_state(tq720_handle* handle, int32_t state, tq720_error_details_t* error) {
  return set_fixed_property(handle, TQ720_PROPERTY_UPDATE_UID, state, error);
}

bool tq720_set_performance_monitoring_property(tq720_handle* handle, uint32_t flags, uint32_t delay,
                                               tq720_error_details_t* error) {
  // Flags and delay travel together in one call, which the single value of set_property has no
  // room for.
  return with_camera(handle, error,
                     [&](tq720& camera) { return camera.set_performance_monitoring_property(flags, delay, error); });
}

}  // extern "C"
