// Camera properties: reading and switching them by id, the six entries that
// each switch one fixed property, and the performance-monitoring switch.
// Properties 9 and 106 belong to the whole library and need no camera.
#include "camera/tq720_camera.h"
#include "export_boundary.h"
#include "library_state.h"

using namespace tessera;

namespace {

// The camera behind a valid handle; null with the handle check's answer.
tq720* camera_of(tq720_handle* handle, tq720_error_details_t* error) {
  if (!check_handle(handle, error)) return nullptr;
  return &static_cast<tq720&>(*handle->camera);
}

bool succeed(tq720_error_details_t* error) {
  set_error(error, 0, "success");
  return true;
}

bool set_camera_property(tq720_handle* handle, std::uint32_t id, std::uint32_t value, tq720_error_details_t* error) {
  auto* camera = camera_of(handle, error);
  return camera != nullptr && camera->set_property(id, value, error);
}

// The entries that switch one fixed property.
bool set_fixed_property(tq720_handle* handle, std::uint32_t id, std::int32_t state, tq720_error_details_t* error) {
  return exported([&] { return set_camera_property(handle, id, static_cast<std::uint32_t>(state), error); },
                  runtime_exception(error));
}

}  // namespace

extern "C" {

bool tq720_set_property(tq720_handle* handle, tq720_property_t property, uint32_t value, tq720_error_details_t* error) {
  return exported(
      [&] {
        switch (property) {
          case TQ720_PROPERTY_LOG_LEVEL:
            set_log_level_property(value);
            return succeed(error);
          case TQ720_PROPERTY_LOG_OUTPUT:
            set_log_output_property(value);
            return succeed(error);
          default:
            return set_camera_property(handle, property, value, error);
        }
      },
      runtime_exception(error));
}

bool tq720_get_property(tq720_handle* handle, tq720_property_t property, uint32_t* value,
                        tq720_error_details_t* error) {
  return exported(
      [&] {
        if (value == nullptr) {
          set_error(error, -3, null_pointer_text);
          return false;
        }
        switch (property) {
          case TQ720_PROPERTY_LOG_LEVEL:
            *value = log_level_property;
            return succeed(error);
          case TQ720_PROPERTY_LOG_OUTPUT:
            *value = log_output_property;
            return succeed(error);
          default: {
            auto* camera = camera_of(handle, error);
            return camera != nullptr && camera->get_property(property, value, error);
          }
        }
      },
      runtime_exception(error));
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
  return exported(
      [&] {
        auto* camera = camera_of(handle, error);
        return camera != nullptr && camera->set_performance_monitoring_property(flags, delay, error);
      },
      runtime_exception(error));
}

}  // extern "C"
