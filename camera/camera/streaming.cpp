// Starting and stopping the stream: the sensor's power cycle, the mode's
// sequences, the processor set-up on the configuration task and the data
// collector; and the way back.
#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

#include "acquisition/embedded_data_decoders.h"
#include "acquisition/part_index.h"
#include "camera/tq720_camera.h"
#include "config/records/error_record.h"
#include "tessera/log_manager.h"
#include "tessera/performance_monitoring.h"
#include "tessera/performance_scope.h"
#include "tq/clock.h"

namespace tessera {
namespace {

constexpr std::int32_t slave_part_timeout_ms = 30000;
// How long a "slave" mode retries its collector, in project time.
constexpr auto slave_retry_bound = std::chrono::milliseconds(30000);
constexpr const char* stream_start_failed = "Failed to start stream";
constexpr const char* stream_start_timeout = "Failed to start stream: timeout";

bool is_slave_mode(const configuration_data_t& configuration) {
  std::string name = configuration.name;
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const bool slave = name.find("slave") != std::string::npos;
  log_info("Configuration name: {}, slave: {}", name, slave);
  return slave;
}

// The handler keeps {shutdown, warning} pairs of {minimum, maximum}.
temperature_limits collector_limits(const tq720_configuration_handler& handler) {
  const auto& pairs = handler.temperature_limit_pairs();
  return {pairs[0].first, pairs[0].second, pairs[1].first, pairs[1].second};
}

}  // namespace

bool tq720::request_start(tq720_error_details_t* error) {
  const auto hold = gate_.enter(operation_gate::entry::waking);
  if (is_disconnected()) return fail(error, -1, "device is disconnected");
  if (is_streaming()) return fail(error, -1, "device is already streaming");
  // Cleared first: the new stream may latch its own failure before the start returns.
  latch_.clear();
  if (!start(false, error)) return false;
  streaming_.store(1, std::memory_order_release);
  return true;
}

bool tq720::request_stop(tq720_error_details_t* error) {
  const auto hold = gate_.enter(operation_gate::entry::waking);
  if (!is_streaming()) return fail(error, -1, "device is not streaming");
  // The collector's decoder state goes with it: the next start counts frames afresh.
  if (!stop(false, error)) return false;
  streaming_.store(0, std::memory_order_release);
  return true;
}

recording_settings tq720::recording_properties(std::uint32_t uid) const {
  return {properties_.is_on(100), properties_.is_on(101), properties_.is_on(102), uid};
}

void tq720::apply_recording_properties(data_collector& running, std::uint32_t uid) {
  running.set_recording(recording_properties(uid));
}

void tq720::start_collector(const configuration_data_t& configuration, bool slave) {
  auto made =
      std::make_shared<data_collector>(*streamer_, make_collector_settings(configuration, slave),
                                       [this](std::int32_t code, const char* text) { emergency_shutdown(code, text); });
  // The recording left on goes on in the new collector.
  kept_recording_ = {};
  install_collector(std::move(made));
}

collector_settings tq720::make_collector_settings(const configuration_data_t& configuration, bool slave) {
  const std::uint32_t uid = configuration.uid;
  collector_settings settings;
  settings.payload_size = configuration.payload_size;
  settings.number_of_parts = configuration.number_of_frame_chunks;
  settings.part_index = make_part_index_function(configuration);
  settings.fps_limit = patcher_->get_frame_rate_limit(uid);
  settings.meta = make_meta_decoding(configuration);
  settings.patcher = patcher_->make_meta_data_extension_callback();
  settings.limits = collector_limits(*handler_);
  settings.part_timeout_ms =
      slave ? slave_part_timeout_ms : static_cast<std::int32_t>(patcher_->get_frame_timeout_ms(uid));
  settings.recording = recording_properties(uid);
  settings.resumed_recording = kept_recording_;
  return settings;
}

bool tq720::start(bool restart, tq720_error_details_t* error) {
  std::optional<performance_scope> timing;
  if (performance_monitoring::instance().is_active(performance_bits::operations)) timing.emplace("[tq720::start]");
  if (!ensure_current_configuration(error)) return false;
  // Listing only calibrated modes may leave the camera without one.
  if (!handler_->has_current_configuration()) return fail(error, -1, "current_configuration was not valid");
  if (!restart && !(control_->power_down() && control_->power_up())) {
    return fail(error, -1, "Failed to power up device");
  }
  // Once the sequence ran, a failure powers the sensor down again; a restart
  // keeps the power as it found it.
  const auto power_down_after_failure = [this, restart] {
    if (!restart) control_->power_down();
    return false;
  };

  const configuration_data_t configuration = handler_->current_configuration();
  const std::uint32_t uid = handler_->current_uid();
  const bool take_as_stored = configuration.take_as_stored != 0;
  std::future<configuration_task_result> task_result;
  if (!take_as_stored) {
    // Started after a stop or for the first time: no mode streams whose
    // part could be awaited.
    patcher_->reset_for_mode(uid, false);
    package_configuration_task(uid);
    task_result = get_configuration_task_future();
    // The first frame takes the new processor over.
    processor_uid_.store(no_uid, std::memory_order_release);
    run_configuration_task();
  }
  install_named_actions(uid);

  if (!configure_device(error)) {
    control_->power_down();
    if (task_result.valid()) wait_configuration_task(task_result);
    log_error("Failed to configure device");
    return fail(error, -1, "Failed to configure device");
  }
  if (take_as_stored) {
    patcher_->take_stored_mode(uid);
    gate_.set_stand_by(true);
    return succeed(error);
  }
  if (!collect_configuration_task(task_result, error)) return power_down_after_failure();

  const bool slave = is_slave_mode(configuration);
  const auto first_attempt = tq::clock::now();
  for (;;) {
    if (slave) log_warning("Trying to start data collector...");
    try {
      start_collector(configuration, slave);
      break;
    } catch (const std::runtime_error&) {
      if (!slave) {
        log_error("{}", stream_start_failed);
        fail(error, -1, stream_start_failed);
        return power_down_after_failure();
      }
      if (tq::clock::now() - first_attempt > slave_retry_bound) {
        log_error("{}", stream_start_timeout);
        fail(error, -4, stream_start_timeout);
        return power_down_after_failure();
      }
    }
  }
  gate_.set_stand_by(false);
  return succeed(error);
}

bool tq720::stop(bool restart, tq720_error_details_t* error) {
  std::optional<performance_scope> timing;
  if ((performance_monitoring::instance().requested_flags() & performance_bits::operations) != 0) {
    timing.emplace("[tq720::stop]");
  }
  destroy_collector();
  if (!unconfigure_device(restart, error)) return false;
  gate_.set_stand_by(false);
  return succeed(error);
}

bool tq720::unconfigure_device(bool restart, tq720_error_details_t* error) {
  // The sensor is gone or already shut down by the reading thread.
  if (is_disconnected()) return fail(error, -1, "device is disconnected");
  if (const auto latched = latch_.get()) return fail(error, latched->code, latched->text);
  const bool stopped = stop_streaming(error);
  if (!restart && !control_->power_down()) return fail(error, -1, "Failed to power_down_camera");
  return stopped && succeed(error);
}

bool tq720::stop_streaming(tq720_error_details_t* error) {
  const configuration_data_t& configuration = handler_->current_configuration();
  const auto stop_sequence = handler_->reader().read(configuration.stop_sequence);
  if (stop_sequence.ok) {
    return control_->run_sequence_from_memory(stop_sequence.bytes) ? succeed(error)
                                                                   : fail(error, -1, "Failed to unconfigure device");
  }
  return set_streaming(handler_->current_uid(), false, error);
}

}  // namespace tessera
