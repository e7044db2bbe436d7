// Exposure, frame rate, auto-exposure switch and region, processor-parameter
// output and external-trigger settings: thin operations over the
// configuration patcher and the configuration records.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>

#include "acquisition/auto_exposure_validation.h"
#include "camera/tq720_camera.h"
#include "config/records/error_record.h"
#include "tessera/performance_monitoring.h"
#include "tessera/performance_scope.h"

namespace tessera {
namespace {

constexpr std::int32_t auto_exposure_feature = 2;
constexpr const char* no_current_configuration = "no valid current_configuration";

// A patcher result as the caller's record.
bool answer(int result, const char* failure_text, tq720_error_details_t* error) {
  // The patcher's number is passed through patcher_error_code before the caller sees it, while the
  // text names the operation that failed.
  return result == 0 ? succeed(error) : fail(error, patcher_error_code(result), failure_text);
}

// Both bounds are written whether or not the range is valid; the trigger
// ranges, never valid, report the frame-rate text too.
template <typename Range, typename Value>
bool hand_out(const Range& range, Value* minimum, Value* maximum, tq720_error_details_t* error) {
  *minimum = range.minimum;
  *maximum = range.maximum;
  return range.valid ? succeed(error) : fail(error, -1, "failed to get frame rate range");
}

// Inside the mode's picture, every value compared as signed 32 bits and the
// sums in 64 bits, so that no large value wraps into range.
bool inside_picture(const roi_t& region, const tq720_configuration_info_t& picture) {
  // The narrowing to 32 bits comes first, so 0xFFFFFFFF becomes -1 and is refused as negative.
  // Widening it directly would give a large positive number.
  const auto as_signed = [](std::uint32_t value) { return std::int64_t{static_cast<std::int32_t>(value)}; };
  const std::int64_t x = as_signed(region.x), y = as_signed(region.y);
  const std::int64_t width = as_signed(region.width), height = as_signed(region.height);
  // The far edge may touch the border: in a picture 640 wide, x 600 with width 40 gives 640 and
  // passes, width 41 does not. An empty region passes this test.
  return x >= 0 && width >= 0 && x + width <= as_signed(picture.width) && y >= 0 && height >= 0 &&
         y + height <= as_signed(picture.height);
}

}  // namespace

// The common precondition of the setters that act on a running stream. The order decides which
// reason is reported: a lost device comes before a stopped stream, and a latched failure is
// reported only while streaming. Callers enter the gate first, so the answer is taken under the
// same entry as the change that follows.
bool tq720::accepts_runtime_change(const char* not_streaming_text, tq720_error_details_t* error) const {
  if (is_disconnected()) return fail(error, -1, "device is disconnected");
  if (!is_streaming()) return fail(error, -1, not_streaming_text);
  if (has_latched_failure()) return refuse_latched_failure(error);
  return true;
}

// Changes the exposure of the running stream through the patcher and remembers the value once it
// was accepted. The default for a mode is set by update_default_exposure_time instead.
bool tq720::set_exposure(std::uint32_t exposure_us, tq720_error_details_t* error) {
  const auto hold = gate_.enter(operation_gate::entry::waking);
  if (!accepts_runtime_change("device is not streaming", error)) return false;
  std::optional<performance_scope> timing;
  if (performance_monitoring::instance().is_active(performance_bits::operations))
    timing.emplace("[tq720::set_exposure]");
  // The patcher counts in signed microseconds; a longer exposure is out of
  // range like any other it refuses.
  constexpr auto longest = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
  // 2147483647 is the longest value passed on. From 2147483648 the cast would turn negative, so
  // the patcher is not called and -1 stands in for its refusal.
  const int result =
      exposure_us > longest ? -1 : patcher_->set_exposure_time(static_cast<std::int32_t>(exposure_us), true);
  if (result != 0) return answer(result, "failed to set exposure", error);
  // Reached only after success, so a refused request leaves the previous value, which
  // configure_processor sets at first from the mode's own exposure.
  last_requested_exposure_ = static_cast<std::int32_t>(exposure_us);
  return succeed(error);
}

// Has the same precondition as set_exposure but its own text for a stopped stream, and keeps no
// copy of the requested rate in the camera.
bool tq720::set_frame_rate(float frames_per_second, tq720_error_details_t* error) {
  const auto hold = gate_.enter(operation_gate::entry::not_waking);
  if (!accepts_runtime_change("cannot change frame rate while the device is not streaming.", error)) return false;
  return answer(patcher_->set_frame_rate(frames_per_second), "failed to set frame rate", error);
}

// Copies the patcher's list for the mode into a C-heap block that belongs to the caller. Streaming
// is not required.
bool tq720::get_exposure_time_list(std::uint32_t uid, std::uint32_t** list, std::uint64_t* count,
                                   tq720_error_details_t* error) {
  const auto hold = gate_.enter(operation_gate::entry::not_waking);
  const exposure_time_list exposures = patcher_->get_exposure_time_list(uid);
  // One element at least, so that the copy is always a block to release.
  auto* copy =
      static_cast<std::uint32_t*>(std::malloc(std::max<std::size_t>(exposures.count, 1) * sizeof(std::uint32_t)));
  // The outputs are written only after this check, so a failed call leaves the caller's pointer
  // and count untouched.
  if (copy == nullptr) return fail(error, -1, "failed to allocate memory");
  // The patcher lists signed values and the interface hands out unsigned ones, hence the
  // conversion per element. An empty list copies nothing: the caller gets a 4-byte block and a
  // count of 0, and must go by the count.
  std::transform(exposures.data, exposures.data + exposures.count, copy,
                 [](std::int32_t exposure) { return static_cast<std::uint32_t>(exposure); });
  *list = copy;
  *count = exposures.count;
  return succeed(error);
}

// Asks about the mode named by uid, which need not be the current one. A false result can still
// come with both bounds overwritten, so the return value decides whether they may be used.
bool tq720::get_frame_rate_range(std::uint32_t uid, float* minimum, float* maximum, tq720_error_details_t* error) {
  const auto hold = gate_.enter(operation_gate::entry::not_waking);
  return hand_out(patcher_->get_frame_rate_range(uid), minimum, maximum, error);
}

// Shares hand_out with the frame-rate range, with unsigned bounds instead of floats.
bool tq720::get_trigger_delay_range(std::uint32_t uid, std::uint32_t* minimum, std::uint32_t* maximum,
                                    tq720_error_details_t* error) {
  const auto hold = gate_.enter(operation_gate::entry::not_waking);
  return hand_out(patcher_->get_trigger_delay_range(uid), minimum, maximum, error);
}

bool tq720::get_trigger_factor_range(std::uint32_t uid, std::uint32_t* minimum, std::uint32_t* maximum,
                                     tq720_error_details_t* error) {
  const auto hold = gate_.enter(operation_gate::entry::not_waking);
  return hand_out(patcher_->get_trigger_factor_range(uid), minimum, maximum, error);
}

// Sets the switch in the mode's record and sends nothing through the patcher.
bool tq720::set_auto_exposure(std::uint32_t uid, std::int32_t state, tq720_error_details_t* error) {
  const auto hold = gate_.enter(operation_gate::entry::waking);
  // A reference, not a copy: the assignment below must reach the handler's own record.
  configuration_data_t& record = handler_->configuration_for_uid(uid);
  const bool available = has_feature(record, auto_exposure_feature);
  // Only switching on needs the feature, so switching off succeeds for a mode without it. A state
  // other than 1, such as 0 or 2, switches off.
  if (state == 1 && !available) return fail(error, -1, "auto exposure not available for this mode");
  // The record's auto-exposure switch: the flag of its auto-exposure
  // parameter extension.
  record.auto_exposure_parameters.enabled = state == 1;
  return succeed(error);
}

// The region passes two tests before it is stored: it must lie inside the mode's picture, then
// agree with the mode's other auto-exposure parameters. Both refusals answer -6 and differ only in
// their text.
bool tq720::set_auto_exposure_roi(std::uint32_t uid, const roi_t& region, tq720_error_details_t* error) {
  const auto hold = gate_.enter(operation_gate::entry::waking);
  configuration_data_t& record = handler_->configuration_for_uid(uid);
  if (!inside_picture(region, handler_->configuration_info_for_uid(uid))) {
    return fail(error, -6, "the specified ROI is out of range");
  }
  // The new region is tried on a copy, because the validation judges the whole parameter set; a
  // refusal then leaves the record as it was.
  auto_exposure_parameters_t candidate = record.auto_exposure_parameters;
  candidate.roi = region;
  if (!validate_auto_exposure_parameters(candidate, record.region_of_interest)) {
    return fail(error, -6, "the specified ROI is rejected by current auto exposure parameter restrictions.");
  }
  record.auto_exposure_parameters.roi = region;
  return succeed(error);
}

// Needs neither a stream nor a current mode check, unlike set_exposure, and leaves
// last_requested_exposure_ alone because the running exposure is not what changes here.
bool tq720::update_default_exposure_time(std::uint32_t uid, std::uint32_t exposure_us, tq720_error_details_t* error) {
  const auto hold = gate_.enter(operation_gate::entry::not_waking);
  return answer(patcher_->update_default_exposure_time(uid, static_cast<std::int32_t>(exposure_us)),
                "failed to set default exposure time", error);
}

// The counterpart of set_frame_rate for a mode named by uid, without its streaming precondition.
bool tq720::update_default_frame_rate(std::uint32_t uid, float frames_per_second, tq720_error_details_t* error) {
  const auto hold = gate_.enter(operation_gate::entry::not_waking);
  return answer(patcher_->update_default_frame_rate(uid, frames_per_second), "failed to set default frame rate", error);
}

// The patcher supports no trigger setting and refuses each without writing,
// so the values reach no register.
bool tq720::update_default_trigger_delay(std::uint32_t uid, float delay, tq720_error_details_t* error) {
  const auto hold = gate_.enter(operation_gate::entry::not_waking);
  // The patcher takes one unsigned word for each trigger setting, so the float travels as its bit
  // pattern and is not rounded: 1.0 is passed as 0x3F800000.
  return answer(patcher_->update_default_trigger_setting(uid, std::bit_cast<std::uint32_t>(delay)),
                "failed to set external vsync delay", error);
}

bool tq720::update_default_trigger_factor(std::uint32_t uid, std::uint32_t factor_a, std::uint32_t /*factor_b*/,
                                          tq720_error_details_t* error) {
  const auto hold = gate_.enter(operation_gate::entry::not_waking);
  // Already an unsigned word, so it is passed without conversion. The delay, factor and mode
  // setters share this patcher call, and the failure text tells them apart.
  return answer(patcher_->update_default_trigger_setting(uid, factor_a),
                "failed to set number of frames for external vsync", error);
}

bool tq720::update_default_trigger_mode(std::uint32_t uid, std::uint32_t trigger_mode, tq720_error_details_t* error) {
  const auto hold = gate_.enter(operation_gate::entry::not_waking);
  return answer(patcher_->update_default_trigger_setting(uid, trigger_mode), "failed to change trigger mode", error);
}

bool tq720::get_processor_parameters_output(std::uint8_t* state, tq720_error_details_t* error) {
  const auto hold = gate_.enter(operation_gate::entry::not_waking);
  // Tested before the configuration is touched; without a current one, the caller's state keeps
  // its old value.
  if (!handler_->has_current_configuration()) return fail(error, -1, no_current_configuration);
  *state = handler_->current_configuration().processor_parameters.confidence_filtering_output_enable ? 1 : 0;
  return succeed(error);
}

// Works on the current configuration rather than on a mode named by uid. A nonzero state switches
// the output on, so after setting 255 the getter answers 1.
bool tq720::set_processor_parameters_output(std::uint8_t state, tq720_error_details_t* error) {
  const auto hold = gate_.enter(operation_gate::entry::not_waking);
  if (!handler_->has_current_configuration()) return fail(error, -1, no_current_configuration);
  handler_->current_configuration().processor_parameters.confidence_filtering_output_enable = state != 0;
  return succeed(error);
}

}  // namespace tessera
