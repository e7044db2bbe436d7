// The camera operations whose camera side is not built yet. Each answers
// false with -1 "not yet built" and touches nothing; each moves out of this
// file when its operation is built.
#include "export_boundary.h"
#include "library_state.h"

using namespace tessera;

namespace {

bool not_yet_built(tq720_error_details_t* error) { return fixed_answer(error, -1, "not yet built"); }

}  // namespace

extern "C" {

bool tq720_get_dscp_processor_parameters_output(tq720_handle*, uint8_t*, tq720_error_details_t* error) {
  return not_yet_built(error);
}
bool tq720_get_exposure_time_list(tq720_handle*, uint32_t, uint32_t**, uint64_t*, tq720_error_details_t* error) {
  return not_yet_built(error);
}
bool tq720_get_frame_rate_range(tq720_handle*, uint32_t, float*, float*, tq720_error_details_t* error) {
  return not_yet_built(error);
}
bool tq720_get_trigger_delay_range(tq720_handle*, uint32_t, uint32_t*, uint32_t*, tq720_error_details_t* error) {
  return not_yet_built(error);
}
bool tq720_get_trigger_factor_range(tq720_handle*, uint32_t, uint32_t*, uint32_t*, tq720_error_details_t* error) {
  return not_yet_built(error);
}
bool tq720_move_configuration_uid(tq720_handle*, uint32_t, tq720_error_details_t* error) {
  return not_yet_built(error);
}
bool tq720_set_auto_exposure(tq720_handle*, uint32_t, int32_t, tq720_error_details_t* error) {
  return not_yet_built(error);
}
bool tq720_set_auto_exposure_roi(tq720_handle*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                 tq720_error_details_t* error) {
  return not_yet_built(error);
}
bool tq720_set_dscp_processor_parameters_output(tq720_handle*, uint8_t, tq720_error_details_t* error) {
  return not_yet_built(error);
}
bool tq720_set_exposure_time(tq720_handle*, uint32_t, tq720_error_details_t* error) { return not_yet_built(error); }
bool tq720_set_frame_rate(tq720_handle*, float, tq720_error_details_t* error) { return not_yet_built(error); }
bool tq720_update_default_exposure_time(tq720_handle*, uint32_t, uint32_t, tq720_error_details_t* error) {
  return not_yet_built(error);
}
bool tq720_update_default_frame_rate(tq720_handle*, uint32_t, float, tq720_error_details_t* error) {
  return not_yet_built(error);
}
bool tq720_update_default_trigger_delay(tq720_handle*, uint32_t, float, tq720_error_details_t* error) {
  return not_yet_built(error);
}
bool tq720_update_default_trigger_factor(tq720_handle*, uint32_t, uint32_t, uint32_t, tq720_error_details_t* error) {
  return not_yet_built(error);
}
bool tq720_update_default_trigger_mode(tq720_handle*, uint32_t, uint32_t, tq720_error_details_t* error) {
  return not_yet_built(error);
}

}  // extern "C"
