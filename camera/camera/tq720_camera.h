#pragma once

// The camera object behind a C handle: one per opened module. It owns what
// talks to the module (control object, OpenNI2 stream, configuration
// handler, patcher, the processor of the current configuration) and the
// state its operations share. Operations the C interface reaches pass the
// operation gate, so they run one at a time.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "acquisition/configuration_patcher.h"
#include "acquisition/data_collector.h"
#include "acquisition/embedded_data_decoders.h"
#include "acquisition/streamer.h"
#include "acquisition/triple_buffer.h"
#include "camera/camera_properties.h"
#include "camera/configuration_task.h"
#include "camera/device_data.h"
#include "camera/latched_failure.h"
#include "camera/operation_gate.h"
#include "config/configuration_handler.h"
#include "device/callable_set.h"
#include "device/camera_handle.h"
#include "device/tq720_usb_control.h"
#include "processing/calibration_tables.h"
#include "processing/processor.h"
#include "tq720.h"

namespace tessera {

// The sensor's I2C slave address for a software id (its upper 16 bits);
// an unknown id gets 0x10 after a warning.
std::uint8_t sensor_slave_address(std::uint32_t software_id);

// The two named-action maps a mode's start sequence calls into.
struct named_action_maps {
  custom_function_map without_parameters;
  custom_function_with_params_map with_parameters;
};

// What a configuration task reads, all taken when it is packaged.
struct configuration_task_input {
  configuration_data_t configuration;
  tq720_intrinsics_t intrinsics{};
  tq720_configuration_info_t record{};
  calibration_entry calibration;
  processing_properties properties;
  bool depth_processing = true;  // property 8
  std::int32_t exposure_us = 0;
  bool tap_offset_feature = false;
  std::optional<std::vector<std::uint8_t>> filter_presets;  // absent from the bundle: none
};

class tq720 final : public camera_object {
 public:
  static constexpr std::uint64_t eeprom_size = 2048;
  static constexpr std::int32_t unset_value = 0x7FFFFFFF;

  // Throws a runtime error ("failed to instantiate streamer", "failed to load
  // configuration list", or the handler's reason) when the module cannot be
  // driven; nothing built is left behind.
  tq720(std::string control_path, std::string stream_path, tq720_device_event_callback disconnected, void* user_data,
        std::string data_bundle_path, production_data_t production, calibration_data_t calibration);
  // Wakes a stand-by wait, waits for the running operation and joins the
  // configuration task before anything is freed.
  ~tq720() override;
  tq720(const tq720&) = delete;
  tq720& operator=(const tq720&) = delete;

  // The module left: wakes a stand-by wait, marks the camera, stops the data
  // collector (ending a frame call waiting on it) and tells the application
  // with a copy of its device record that lives during the call.
  void notify_disconnected() override;
  const std::string& control_path() const override { return control_path_; }
  bool is_disconnected() const { return disconnected_.load(std::memory_order_acquire) != 0; }
  bool is_streaming() const { return streaming_.load(std::memory_order_acquire) != 0; }

  // Configuration selection.
  bool ensure_current_configuration(tq720_error_details_t* error);
  bool set_configuration_uid(std::uint32_t uid, tq720_error_details_t* error);
  bool get_configuration_list(tq720_configuration_info_t*** list, std::uint64_t* count, tq720_error_details_t* error);
  bool get_current_configuration(const tq720_configuration_info_t** configuration, tq720_error_details_t* error);
  bool get_uid_for_mode(std::uint32_t mode, std::uint32_t frames_per_second, std::uint32_t* uid,
                        tq720_error_details_t* error);
  // The first default uid the handler holds (with calibrated only, the first
  // calibrated one, else the first); `no_uid` when it holds none.
  std::uint32_t default_uid(bool calibrated_only) const;

  // Changes of a streaming camera's configuration.
  // A change keeps the running stream where the new frame layout allows and
  // restarts it (without touching the sensor's power) where it does not.
  bool change_configuration_while_streaming(std::uint32_t uid, tq720_error_details_t* error);
  // The sensor's mode registers rewritten for `uid`, behind a power cycle.
  bool switch_mode_registers(std::uint32_t uid, tq720_error_details_t* error);
  bool restart_with_configuration_uid(std::uint32_t uid, tq720_error_details_t* error);
  // A move rewrites only the registers the two modes' start sequences do
  // not share; both modes must allow it (feature 4) and share a picture size.
  bool move_configuration_uid(std::uint32_t uid, tq720_error_details_t* error);
  bool is_move_available(std::uint32_t uid);
  bool move_to_configuration(std::uint32_t uid, tq720_error_details_t* error);
  // Makes `uid` current (calibrated only with property 4 at 1) and starts
  // the running collector's frame-id tracking over.
  bool select_configuration(std::uint32_t uid, tq720_error_details_t* error);
  // What a running collector is handed for a mode it is to read next: its
  // frame layout (false when the part size differs) and its meta-data parser.
  bool offer_frame_layout(data_collector& running, const configuration_data_t& configuration);
  void hand_meta_data_parser(data_collector& running, const configuration_data_t& configuration);
  // End of changes of a streaming camera's configuration.

  // Streaming: the public start and stop guard the state flags; `start` and
  // `stop` do the work and keep the sensor's power when restarting.
  bool request_start(tq720_error_details_t* error);
  bool request_stop(tq720_error_details_t* error);
  bool start(bool restart, tq720_error_details_t* error);
  bool stop(bool restart, tq720_error_details_t* error);
  bool unconfigure_device(bool restart, tq720_error_details_t* error);
  bool stop_streaming(tq720_error_details_t* error);
  // What a collector for `configuration` is made with; "slave" modes wait
  // longer for their parts.
  collector_settings make_collector_settings(const configuration_data_t& configuration, bool slave);
  // The recording and playback switches (properties 100 to 102) for `uid`.
  recording_settings recording_properties(std::uint32_t uid) const;
  // Hands them to a running collector.
  void apply_recording_properties(data_collector& running, std::uint32_t uid);
  // Makes and installs a collector for `configuration`; it reads its first
  // part with the recording and playback switches already in force. Throws
  // as the collector does when the stream does not start.
  void start_collector(const configuration_data_t& configuration, bool slave);

  // The data collector, shared so that a frame call keeps the one it waits
  // on while the disconnection notice stops it; null while none runs.
  std::shared_ptr<data_collector> collector() const;
  // Replaces the running collector; the old one is destroyed outside the lock.
  void install_collector(std::shared_ptr<data_collector> collector);
  void destroy_collector();
  // Parts of the current or last recording not written (property 107).
  std::uint32_t raw_parts_not_written() const;
  // Ends a recording left on through a stop, with its closing lines.
  void end_kept_recording();
  // Ends the collector's reading and a frame call waiting on it; the
  // collector stays until it is destroyed.
  void stop_collector();
  // Starts the frame-id tracking of the running collector's decoders over.
  void reset_frame_tracking();

  // Frames: the newest frame of the configured mode, processed.
  bool get_last_frame(const tq720_frame_t** frame, std::int32_t timeout_ms, tq720_error_details_t* error);
  bool get_extra_data(const tq720_extra_data_t** extra, tq720_error_details_t* error);
  process_result process(const std::uint8_t* payload, const orla_meta_data& meta, tq720_error_details_t* error);
  bool run_auto_exposure(const std::uint8_t* payload, const orla_meta_data& meta, tq720_error_details_t* error);
  // The processor for `uid`, taking over the one the configuration task set
  // up when the uid changed; null when none was set up.
  processor* hand_over_processor(std::uint32_t uid);
  // The answer of an operation refused after a latched streaming failure:
  // overheating as "device has overheated.", the others as latched.
  bool refuse_latched_failure(tq720_error_details_t* error) const;
  bool has_latched_failure() const { return latch_.get().has_value(); }

  // Properties.
  bool set_property(std::uint32_t id, std::uint32_t value, tq720_error_details_t* error);
  bool get_property(std::uint32_t id, std::uint32_t* value, tq720_error_details_t* error);
  bool set_performance_monitoring_property(std::uint32_t flags, std::uint32_t delay_frames,
                                           tq720_error_details_t* error);

  // Device data: the getters live on `data()` and take no gate.
  const device_data& data() const { return data_; }
  bool set_raw_calibration_data(std::span<const std::uint8_t> bytes, tq720_error_details_t* error);
  bool set_raw_user_data(std::span<const std::uint8_t> bytes, tq720_error_details_t* error);
  bool reset_device(tq720_error_details_t* error);

  // Registers: sensor fields take no gate, SPI registers do.
  bool get_sensor_register(std::uint32_t address, std::uint8_t msb, std::uint8_t lsb, std::uint32_t* value,
                           tq720_error_details_t* error);
  bool set_sensor_register(std::uint32_t address, std::uint8_t msb, std::uint8_t lsb, std::uint32_t value,
                           tq720_error_details_t* error);
  bool get_spi_register(std::uint32_t address, std::uint8_t address_length, std::uint32_t* value,
                        std::uint8_t data_length, tq720_error_details_t* error);
  bool set_spi_register(std::uint32_t address, std::uint8_t address_length, std::uint32_t value,
                        std::uint8_t data_length, tq720_error_details_t* error);

  // Exposure, frame-rate and trigger settings.
  // Runtime changes of a streaming camera; a successful exposure becomes the
  // last requested one.
  bool set_exposure(std::uint32_t exposure_us, tq720_error_details_t* error);
  bool set_frame_rate(float frames_per_second, tq720_error_details_t* error);
  // Per-mode settings and ranges; an unknown uid throws "unknown uid". The
  // exposure list is a C-heap copy for `tq720_release_pointer`.
  bool get_exposure_time_list(std::uint32_t uid, std::uint32_t** list, std::uint64_t* count,
                              tq720_error_details_t* error);
  bool get_frame_rate_range(std::uint32_t uid, float* minimum, float* maximum, tq720_error_details_t* error);
  bool get_trigger_delay_range(std::uint32_t uid, std::uint32_t* minimum, std::uint32_t* maximum,
                               tq720_error_details_t* error);
  bool get_trigger_factor_range(std::uint32_t uid, std::uint32_t* minimum, std::uint32_t* maximum,
                                tq720_error_details_t* error);
  bool set_auto_exposure(std::uint32_t uid, std::int32_t state, tq720_error_details_t* error);
  bool set_auto_exposure_roi(std::uint32_t uid, const roi_t& region, tq720_error_details_t* error);
  bool update_default_exposure_time(std::uint32_t uid, std::uint32_t exposure_us, tq720_error_details_t* error);
  bool update_default_frame_rate(std::uint32_t uid, float frames_per_second, tq720_error_details_t* error);
  bool update_default_trigger_delay(std::uint32_t uid, float delay, tq720_error_details_t* error);
  bool update_default_trigger_factor(std::uint32_t uid, std::uint32_t factor_a, std::uint32_t factor_b,
                                     tq720_error_details_t* error);
  bool update_default_trigger_mode(std::uint32_t uid, std::uint32_t trigger_mode, tq720_error_details_t* error);
  // The current configuration's processor-parameters output flag.
  bool get_processor_parameters_output(std::uint8_t* state, tq720_error_details_t* error);
  bool set_processor_parameters_output(std::uint8_t state, tq720_error_details_t* error);

 private:
  // A runtime change needs a connected camera that streams and whose stream
  // has not failed; false with the refusal's record otherwise.
  bool accepts_runtime_change(const char* not_streaming_text, tq720_error_details_t* error) const;

 public:
  // End of exposure, frame-rate and trigger settings.

  // Device configuration: the current mode's start sequence, and the
  // patcher's streaming switch.
  bool configure_device(tq720_error_details_t* error);
  bool set_streaming(std::uint32_t uid, bool on, tq720_error_details_t* error);
  named_action_maps make_named_actions(std::uint32_t uid);
  // Installs the maps on the device's interpreter and returns them.
  named_action_maps install_named_actions(std::uint32_t uid);

  // The configuration task: packaged for a uid (its result channel carries
  // "unknown uid" for a uid the handler does not hold), run, and its result
  // collected.
  void package_configuration_task(std::uint32_t uid);
  void run_configuration_task() { task_.run(); }
  std::future<configuration_task_result> get_configuration_task_future() { return task_.take_future(); }
  configuration_task_result configure_processor(const configuration_task_input& input);

  // Custom functions and the callables the collector receives.
  custom_function_with_params make_set_spi_registers_action(std::uint32_t uid, std::vector<std::uint8_t> user_data);
  // The reading thread's emergency: the failure it ends streaming with is
  // latched before the module is powered down.
  void emergency_shutdown(std::int32_t code, const char* text);
  // How the collector decodes the parts of `configuration` and tells them
  // from another mode's.
  meta_slot_t make_meta_decoding(const configuration_data_t& configuration);

  // For tests and the streaming road.
  tq720_configuration_handler& handler() { return *handler_; }
  configuration_patcher& patcher() { return *patcher_; }
  tq720_usb_control& control() { return *control_; }
  operation_gate& gate() { return gate_; }
  camera_properties& properties() { return properties_; }
  triple_buffer<std::unique_ptr<processor>>& processors() { return processors_; }
  OniStreamHandle stream_handle() const { return streamer_->stream(); }
  const tq720_configuration_info_t& frame_configuration() const { return frame_configuration_; }
  std::int32_t tap_offset() const { return tap_offset_; }
  std::int32_t last_requested_exposure() const { return last_requested_exposure_; }
  bool auto_exposure_permitted() const { return auto_exposure_permitted_ != 0; }

 private:
  // Reads a mode's sequence-file meta data through the control object; the
  // configuration handler loads the list with it.
  sequence_meta_reader meta_reader() const;
  // The uid the SPI operations work in: the processor's once set, else the
  // current configuration's.
  std::uint32_t spi_uid() const;
  // The register map of `spi_uid()`; null with -1 when no uid is set.
  const std::vector<register_definition_t>* spi_register_map(tq720_error_details_t* error);
  // The frame road's steps between the collector's frame and the records.
  bool read_processed_frame(data_collector& collector, std::uint32_t uid, std::int32_t timeout_ms,
                            tq720_error_details_t* error);
  void update_tap_offset(const configuration_data_t& configuration, std::span<const std::uint8_t> payload);
  bool fill_records(processor& chosen, const raw_frame_t& frame, std::int32_t status, tq720_error_details_t* error);

  std::unique_ptr<tq720_usb_control> control_;
  std::unique_ptr<streamer> streamer_;
  std::unique_ptr<tq720_configuration_handler> handler_;
  // Parts of the last recording that could not be written, as its collector
  // counted them when it went.
  std::atomic<std::uint32_t> raw_parts_not_written_{0};
  // Where the recording stood when the last collector went: while property
  // 101 stays on, the next collector goes on from there; once it is off,
  // only its count of parts not written is kept, for property 107.
  recording_position kept_recording_;
  // Guards the owner slot only: the notice thread, a stop and the destructor
  // never free the collector under one another.
  mutable std::mutex collector_mutex_;
  std::shared_ptr<data_collector> collector_;
  triple_buffer<std::unique_ptr<processor>> processors_;
  std::atomic<std::uint32_t> processor_uid_{no_uid};
  calibration_tables tables_;
  device_data data_;
  std::atomic<std::uint8_t> streaming_{0};
  operation_gate gate_;
  failure_latch latch_;
  tq720_device_event_callback disconnected_callback_;
  void* user_data_;
  std::string control_path_;
  std::string stream_path_;
  std::string data_bundle_path_;
  std::atomic<std::uint8_t> disconnected_{0};
  tq720_configuration_info_t frame_configuration_{};
  camera_properties properties_;
  std::unique_ptr<tq720_frame_t> frame_ = std::make_unique<tq720_frame_t>();
  std::unique_ptr<tq720_extra_data_t> extra_ = std::make_unique<tq720_extra_data_t>();
  std::unique_ptr<configuration_patcher> patcher_;
  std::int32_t auto_exposure_state_ = 0;
  // Written by the configuration task while a change lets frames flow.
  std::atomic<std::int32_t> tap_offset_{unset_value};
  std::int32_t fixed_tap_offset_ = unset_value;
  std::atomic<std::int32_t> last_requested_exposure_{unset_value};
  // Auto exposure may run until a blockage check finds the view blocked.
  std::atomic<std::uint8_t> auto_exposure_permitted_{1};
  configuration_task task_;
};

}  // namespace tessera
