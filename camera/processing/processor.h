#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "acquisition/auto_exposure.h"
#include "acquisition/frame_meta_data.h"
#include "config/records/configuration_data.h"
#include "phasekit.h"
#include "tq720.h"

namespace tessera {

class ts_filter;
struct calibration_entry;

// Turns the four raw components of one microframe into 16-bit I and Q
// planes of pixel_count values; false when the samples cannot be converted.
using compute_iq_callback = std::function<bool(const std::array<const std::uint8_t*, 4>& components, std::int16_t* i,
                                               std::int16_t* q, std::uint64_t pixel_count)>;

// One plane a processor hands out: its first element and element count, or
// null and 0 when the plane is absent.
struct processor_plane {
  void* data = nullptr;
  std::uint64_t count = 0;

  bool operator==(const processor_plane&) const = default;
};

// The caller-visible planes of the last processed frame, in the order the
// frame record lists them.
struct processor_output_t {
  enum plane_index : std::size_t {
    confidence = 0,  // 16-bit unsigned
    depth_int16,
    x_int16,
    y_int16,
    depth_float,
    x_float,
    y_float,
  };
  std::array<processor_plane, 7> planes{};
  std::uint8_t ready = 0;  // 1 once process has filled the planes

  bool operator==(const processor_output_t&) const = default;
};

// Intermediate planes the caller may read beside the output.
struct processor_output_info_t {
  enum plane_index : std::size_t {
    phase = 0,  // 16-bit corrected phase
    i_float,
    q_float,
  };
  std::array<processor_plane, 6> planes{};

  bool operator==(const processor_output_info_t&) const = default;
};

// The camera properties a processor reads, each 1 for on. configure is
// handed the same record; it does not read confidence_filtering.
struct processing_properties {
  std::int32_t processing = 0;            // property 1
  std::int32_t filtering = 0;             // property 2
  std::int32_t int16_depth = 0;           // property 14
  std::int32_t float_depth = 0;           // property 15
  std::int32_t confidence_filtering = 0;  // property 16
  std::int32_t radial_depth = 0;          // property 5
  std::int32_t x_and_y = 0;               // property 7
  std::int32_t fisheye = 0;               // property 11
  std::int32_t confidence_remapping = 0;  // property 12
};

struct process_result {
  bool processed = false;
  std::int32_t status = 0;

  bool operator==(const process_result&) const = default;
};

// One frame's depth processing behind one interface. Construct, configure
// (again after each configuration change), then per frame optionally
// run_auto_exposure, process, optionally detect_blockage, and
// get_binning_factors; the output records are read only after process has
// set the ready flag. Used from one thread at a time.
class processor {
 public:
  explicit processor(compute_iq_callback compute_iq) : compute_iq_(std::move(compute_iq)) {}
  processor(const processor&) = delete;
  processor& operator=(const processor&) = delete;
  virtual ~processor() = default;

  // The 64-bit value is camera property 1 (pre-filtering); only the
  // dual-frequency processor, which has pre-filters, reads it.
  virtual bool select_preset(const configuration_data_t& configuration, std::uint64_t pre_filtering,
                             std::int32_t filtering, tq720_error_details_t* error) = 0;
  virtual bool configure(const configuration_data_t& configuration, const calibration_entry& calibration,
                         const phasekit_intrinsics_t& intrinsics, const processing_properties& properties,
                         std::span<const std::uint8_t> filter_presets, tq720_error_details_t* error) = 0;
  // mirror_flip: 0 none, 1 mirror, 2 flip, 3 both.
  virtual process_result process(const configuration_data_t& configuration, const calibration_entry& calibration,
                                 const std::uint8_t* payload, const orla_meta_data& meta,
                                 const processing_properties& properties, std::int32_t mirror_flip,
                                 tq720_error_details_t* error) = 0;
  // exposures: ascending. The depth processors share this one: the held
  // auto exposure, configured with the list's first and last entries,
  // decides; {0, 0} without an object, with an empty list or when it
  // refuses the mode.
  virtual exposure_decision run_auto_exposure(const configuration_data_t& configuration, const std::uint8_t* payload,
                                              const orla_meta_data& meta, const auto_exposure_parameters_t& parameters,
                                              const std::vector<std::int32_t>& exposures);
  // Non-zero: the view is blocked.
  virtual std::int32_t detect_blockage(const configuration_data_t& configuration, const orla_meta_data& meta) = 0;
  virtual std::vector<ts_filter*> get_pre_filters() = 0;
  virtual std::vector<ts_filter*> get_filters() = 0;
  virtual bool get_binning_factors(std::int32_t& horizontal, std::int32_t& vertical) = 0;

  // Null until configure.
  const processor_output_t* output() const { return output_.get(); }
  const processor_output_info_t* output_info() const { return output_info_.get(); }

 protected:
  // Destroyed in reverse order: auto exposure, callback, info record,
  // output record.
  std::unique_ptr<processor_output_t> output_;
  std::unique_ptr<processor_output_info_t> output_info_;
  compute_iq_callback compute_iq_;
  std::unique_ptr<auto_exposure> auto_exposure_;  // made by configure; null in the pass-through processor
};

}  // namespace tessera
