#include "camera/tq720_camera.h"

#include <algorithm>
#include <array>
#include <iostream>
#include <stdexcept>
#include <utility>

#include "config/records/error_record.h"
#include "camera/latched_failure.h"
#include "camera/mapped_large_blocks.h"
#include "device/device_record.h"
#include "device/enumerator.h"
#include "tessera/log_manager.h"
#include "tessera/performance_monitoring.h"
#include "tessera/performance_registry.h"

namespace tessera {
namespace {

// Where the production and calibration records start in the module's EEPROM.
constexpr std::uint32_t production_offset = 0;
constexpr std::uint32_t calibration_offset = 64;

}  // namespace

std::uint8_t sensor_slave_address(std::uint32_t software_id) {
  struct slave_of_id {
    std::uint32_t masked_id;
    std::uint8_t slave;
  };
  static constexpr std::array<slave_of_id, 18> table{{
      {0x0, 0x10},      {0x30000, 0x10},  {0x500000, 0x10}, {0x600000, 0x10}, {0x10000, 0x1A},  {0x20000, 0x1A},
      {0x510000, 0x1A}, {0x610000, 0x1A}, {0x100000, 0x57}, {0x200000, 0x57}, {0x210000, 0x57}, {0x220000, 0x57},
      {0x230000, 0x57}, {0x240000, 0x57}, {0x300000, 0x57}, {0x400000, 0x57}, {0x420000, 0x57}, {0x430000, 0x57},
  }};
  const std::uint32_t masked = software_id & 0xFFFF0000u;
  const auto* found =
      std::find_if(table.begin(), table.end(), [masked](const slave_of_id& row) { return row.masked_id == masked; });
  if (found != table.end()) return found->slave;
  log_warning("Return the default sensor slave address. Because software id 0x{:08x} is invalid", software_id);
  return 0x10;
}

tq720::tq720(std::string control_path, std::string stream_path, tq720_device_event_callback disconnected,
             void* user_data, std::string data_bundle_path, production_data_t production,
             calibration_data_t calibration)
    : data_(std::move(production), std::move(calibration)),
      disconnected_callback_(disconnected),
      user_data_(user_data),
      control_path_(std::move(control_path)),
      stream_path_(std::move(stream_path)),
      data_bundle_path_(std::move(data_bundle_path)) {
  keep_large_blocks_mapped();
  enter_operation_thread();
  const std::uint32_t software_id = data_.software_id();
  control_ = std::make_unique<tq720_usb_control>(control_path_, eeprom_size, sensor_slave_address(software_id),
                                                 production_offset, calibration_offset);
  handler_ = std::make_unique<tq720_configuration_handler>(data_bundle_path_);
  patcher_ = std::make_unique<configuration_patcher>(
      *control_, [handler = handler_.get()](std::uint32_t uid) -> const configuration_data_t& {
        return handler->configuration_for_uid(uid);
      });
  properties_.apply_list_flags(handler_->list().flags);

  tq720_error_details_t error{0, "success"};
  streamer_ = streamer::create(stream_path_, &error);
  if (!streamer_) {
    log_error("Failed to instantiate streamer");
    throw std::runtime_error("failed to instantiate streamer");
  }

  auto [parsed, tables] = parse_calibration_error_tables(data_.calibration(), &error);
  if (parsed) {
    tables_ = std::move(tables);
  } else {
    log_error("{}", error.message);
  }

  if (!handler_->load_configurations(meta_reader(), to_device_calibration(tables_), software_id, &error)) {
    log_error("Failed to load configuration list");
    throw std::runtime_error("failed to load configuration list");
  }

  const bool calibrated_only = properties_.calibrated_only();
  if (!handler_->select_configuration(default_uid(calibrated_only), calibrated_only, &error)) {
    log_warning("failed to set default configuration uid");
  }
}

tq720::~tq720() {
  // Before the busy flag: a frame call waiting on the collector holds it.
  stop_collector();
  {
    // No operation or configuration task may still be inside the camera.
    const auto hold = gate_.enter(operation_gate::entry::waking);
    task_.join();
    // The recording ends with the camera, though property 101 is still on.
    if (const auto running = collector()) running->end_recording();
    destroy_collector();
    end_kept_recording();
  }
  streamer_.reset();
  const auto& monitoring = performance_monitoring::instance();
  if ((monitoring.requested_flags() | monitoring.active_flags()) != 0) {
    performance_registry::instance().print_performance_report(
        [](const std::string& line) { std::cout << line << '\n'; });
    std::cout.flush();
  }
  patcher_.reset();
  extra_.reset();
  frame_.reset();
}

void tq720::notify_disconnected() {
  gate_.wake_stand_by();
  disconnected_.store(1, std::memory_order_release);
  stop_collector();
  if (disconnected_callback_ == nullptr) return;
  const production_data_t production = data_.production();
  // Only modules with these USB ids are ever enumerated.
  const std::unique_ptr<tq720_device_t, decltype(&release_device_record)> device(
      make_device_record(module_vendor_id, module_product_id, production.prv_number, production.serial_number,
                         control_path_, stream_path_),
      &release_device_record);
  disconnected_callback_(device.get(), user_data_);
}

std::shared_ptr<data_collector> tq720::collector() const {
  const std::lock_guard lock(collector_mutex_);
  return collector_;
}

void tq720::install_collector(std::shared_ptr<data_collector> collector) {
  {
    const std::lock_guard lock(collector_mutex_);
    collector_.swap(collector);
  }
  // `collector` now holds the old one, destroyed here without the lock,
  // once its recording's last parts are written and counted. A recording
  // switched off since the last frame call ends here, though the collector
  // never heard of the switch.
  if (collector) {
    if (!properties_.is_on(101)) collector->end_recording();
    collector->stop();
    const std::uint32_t not_written = collector->raw_parts_not_written();
    raw_parts_not_written_.store(not_written);
    // A recording that ended leaves its count of parts not written to the
    // next collector, which tells it until a new recording starts.
    kept_recording_ =
        properties_.is_on(101) ? collector->recording_resume_position() : recording_position{.unwritten = not_written};
  }
}

void tq720::destroy_collector() { install_collector(nullptr); }

std::uint32_t tq720::raw_parts_not_written() const {
  // The running collector counts each part as its write fails.
  if (const auto running = collector()) return running->raw_parts_not_written();
  return raw_parts_not_written_.load();
}

void tq720::end_kept_recording() {
  if (kept_recording_.numbering) log_recording_end(kept_recording_);
  kept_recording_ = {.unwritten = kept_recording_.unwritten};
}

void tq720::stop_collector() {
  // Under the lock, so nobody destroys the collector while it stops.
  const std::lock_guard lock(collector_mutex_);
  if (collector_) collector_->stop();
}

void tq720::reset_frame_tracking() {
  if (const auto running = collector()) reset_frame_id_tracking(running->decoder_state());
}

bool tq720::refuse_latched_failure(tq720_error_details_t* error) const {
  // Callers hold the gate and found the latch set; only a start, inside the
  // gate too, clears it.
  const failure_latch::failure latched = latch_.get().value();
  return tessera::refuse_latched_failure(latched.code, latched.text, error);
}

sequence_meta_reader tq720::meta_reader() const {
  return [control = control_.get()](std::span<const std::uint8_t> bytes) {
    return control->read_meta_data_from_memory(bytes);
  };
}

std::uint32_t tq720::default_uid(bool calibrated_only) const {
  std::vector<std::uint32_t> held;
  for (const std::int32_t uid : handler_->default_uids()) {
    if (handler_->contains(static_cast<std::uint32_t>(uid))) held.push_back(static_cast<std::uint32_t>(uid));
  }
  if (held.empty()) return no_uid;
  if (calibrated_only) {
    for (const std::uint32_t uid : held) {
      if (handler_->configuration_info_for_uid(uid).is_calibrated) return uid;
    }
  }
  return held.front();
}

}  // namespace tessera
