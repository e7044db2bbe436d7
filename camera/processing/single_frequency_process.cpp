// The single-frequency processor's frame pipeline and its per-frame slots.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <tuple>

#include "config/records/error_record.h"
#include "processing/pipeline_constants.h"
#include "processing/processing_steps.h"
#include "processing/single_frequency_processor.h"
#include "step_timer.h"
#include "tessera/log_manager.h"
#include "tessera/performance_monitoring.h"
#include "ts_filter.h"

namespace tessera {

namespace {

using pipeline::iq_saturated;
// Largest magnitude a sum may take, used for both signs, so sums never produce 32767, -32767 or
// -32768.
constexpr std::int32_t iq_limit = 32766;
using pipeline::radians_to_phase;
using pipeline::timing;
using pipeline::fine_timing;

// A sum of two valid I or Q values that never wraps nor reads as the
// saturation marker.
std::int16_t saturating_sum(std::int16_t a, std::int16_t b) {
  // The addition runs in 32 bits, so the clamp sees the true sum: 30000 + 10000 is 40000 and is
  // stored as 32766, while -30000 + -10000 is stored as -32766.
  return static_cast<std::int16_t>(std::clamp<std::int32_t>(std::int32_t{a} + b, -iq_limit, iq_limit));
}

// The temperature phase offset of the frame, or nothing when it cannot be
// had: a temperature not decoded, too few values, or an offset beyond 32
// bits.
std::optional<std::int32_t> temperature_offset_if_known(const temperature_error_t& entry, const orla_meta_data& meta) {
  // Elements 0 and 1 of both lists are read below, so a shorter list means no correction.
  if (entry.first_values.size() < 2 || entry.second_values.size() < 2) return std::nullopt;
  const float laser = meta.laser_temperature;
  const float sensor = meta.sensor_temperature;
  // FLT_MAX is a finite number, so isfinite alone would let it through.
  if (!std::isfinite(laser) || !std::isfinite(sensor) || laser == FLT_MAX || sensor == FLT_MAX) return std::nullopt;
  const auto& r = entry.first_values;
  const auto& c = entry.second_values;
  // Index 1 belongs to the laser and index 0 to the sensor, each as reference minus measured. With
  // r[1] = 30, laser = 32, c[1] = 0.5 and the sensor at its reference, the sum is -1 before
  // scaling. The fraction is dropped toward zero.
  const float offset = std::trunc(((r[1] - laser) * c[1] + (r[0] - sensor) * c[0]) * radians_to_phase);
  // 2^31 is the first float outside the 32-bit range.
  if (!std::isfinite(offset) || offset < -2147483648.0f || offset >= 2147483648.0f) return std::nullopt;
  // The range check above is what makes this cast defined; converting a float that does not fit
  // the integer type is undefined behaviour.
  return static_cast<std::int32_t>(offset);
}

}  // namespace

// Takes one frame from payload to *output_, each step reading planes the previous ones left in
// work_ and the vertex buffers. The result is {true, 0} on success, {true, 2} when the I/Q
// conversion fails, and {false, -1} for an unusable configuration or a failed filter.
process_result single_frequency_processor::process(const configuration_data_t& configuration,
                                                   const calibration_entry& calibration, const std::uint8_t* payload,
                                                   const orla_meta_data& meta, const processing_properties& properties,
                                                   std::int32_t mirror_flip, tq720_error_details_t* error) {
  const step_timer whole(timing, "single_frequency_processor::process");
  if (configuration.bytes_per_pixel != 2 && configuration.bytes_per_pixel != 4) {
    set_error(error, -1, "unsupported pixel size");
    return {false, -1};
  }
  // Every pass below runs over pixel_count_, so a configuration with another frame size must stop
  // here. Widening the width first makes the product 64-bit.
  if (!output_ || pixel_count_ != std::uint64_t{configuration.native_width} * configuration.native_height) {
    set_error(error, -1, "processor is not configured");
    return {false, -1};
  }
  bool accumulated = false;
  // This return leaves *output_ and its ready flag untouched, and the accumulation planes have
  // already been cleared by the form that failed.
  if (!compute_iq(configuration, payload, accumulated)) {
    set_error(error, 0, "flicker detected");
    return {true, 2};
  }
  {
    const step_timer step(timing, "phasekit_i_and_q_to_phase_and_confidence_simd");
    // The flag set by compute_iq tells which pair holds the result: the sums, or the single
    // conversion in i_plane and q_plane.
    const auto* i = work<std::int16_t>(accumulated ? accumulated_i_plane : i_plane);
    const auto* q = work<std::int16_t>(accumulated ? accumulated_q_plane : q_plane);
    // The pointers are already moved to the start of the band, so the index passed before the
    // count stays 0.
    in_bands([&](std::uint64_t first, std::uint64_t count) {
      phasekit_i_and_q_to_phase_and_confidence_simd(i + first, q + first, work(phase_plane) + first,
                                                    work(confidence_plane) + first, 0, count);
    });
  }
  // The summing forms add to whatever these planes hold, so they must be zero before the next
  // frame. This has to wait until the phase has been computed from them.
  if (accumulated) {
    std::fill_n(work(accumulated_i_plane), pixel_count_, std::uint16_t{0});
    std::fill_n(work(accumulated_q_plane), pixel_count_, std::uint16_t{0});
  }
  correct_phase(configuration, calibration, meta);
  // Keeps the corrected phase before filter_depth can overwrite phase_plane with phase derived
  // from filtered depth; fill_saturated_confidence reads this copy. The factor 2 is the size of a
  // uint16 element in bytes.
  std::memcpy(work(unfiltered_phase_plane), work(phase_plane), pixel_count_ * 2);

  // Exactly one branch fills the vertex buffers. Filtering comes first and handles radial depth
  // itself, so radial_depth here serves only unfiltered frames.
  if (filtering_active(configuration, properties)) {
    if (!filter_depth(configuration, meta, properties, error)) return {false, -1};
  } else if (properties.radial_depth != 0) {
    radial_depth(configuration, properties);
  } else {
    phase_to_outputs(properties, false);
  }
  update_vertices_to_millimetres(vertices_float_.data(), vertices_int16_.data(), pixel_count_, properties);
  // Runs before correct_integration, so when it is given the int16 depth plane it works on depth
  // that has not yet had the exposure correction.
  fill_saturated_confidence(configuration, properties);
  correct_integration(configuration, meta, properties);
  // Must come after all edits of confidence and depth, because it builds the caller's output from
  // those planes.
  select_outputs(configuration, properties, mirror_flip);
  // Set after select_outputs, which assigns the whole of *output_ and would overwrite a value
  // written earlier.
  output_->ready = 1;
  set_error(error, 0, error_text::success);
  return {true, 0};
}

// Picks one of three conversions and reports through accumulated where the result lies. A false
// return means raw_to_iq failed on one of the microframes.
bool single_frequency_processor::compute_iq(const configuration_data_t& configuration, const std::uint8_t* payload,
                                            bool& accumulated) {
  const step_timer step(timing, "compute_iq");
  // The payload is treated as equal pieces, one per microframe of each accumulation: 4
  // accumulations of 2 microframes in 8000000 bytes give 1000000 bytes each. Both counts divide
  // here, so neither may be zero.
  const std::uint64_t microframe_size =
      configuration.payload_size / (configuration.accumulation_size * configuration.number_of_microframes);
  const auto& parameters = configuration.processor_parameters;
  // Tested first, so a two-microframe mode with this option set does not fall into the plain
  // accumulation below.
  if (parameters.accumulate_iq_hdr_enable && configuration.number_of_microframes == 2) {
    accumulated = true;
    return compute_iq_hdr(configuration, payload, microframe_size);
  }
  // With a single microframe there is nothing to sum, and the accumulation planes stay unused and
  // zero.
  if (configuration.accumulation_size < 2 && configuration.number_of_microframes < 2) {
    accumulated = false;
    return compute_iq_single(configuration, payload);
  }
  accumulated = true;
  return compute_iq_accumulated(configuration, payload, microframe_size);
}

bool single_frequency_processor::compute_iq_single(const configuration_data_t& configuration,
                                                   const std::uint8_t* payload) {
  return raw_to_iq(compute_iq_, configuration, payload, work<std::int16_t>(i_plane), work<std::int16_t>(q_plane),
                   pixel_count_, configuration.bytes_per_pixel, configuration.phase_steps.data(), &pool_);
}

bool single_frequency_processor::compute_iq_hdr(const configuration_data_t& configuration, const std::uint8_t* payload,
                                                std::uint64_t microframe_size) {
  const auto& parameters = configuration.processor_parameters;
  auto* i = work<std::int16_t>(i_plane);
  auto* q = work<std::int16_t>(q_plane);
  auto* sum_i = work<std::int16_t>(accumulated_i_plane);
  auto* sum_q = work<std::int16_t>(accumulated_q_plane);
  std::uint8_t* saturated = hdr_saturation_.data();
  // The counts are left over from the previous frame, and a stale 1 would make a single saturated
  // microframe look like two.
  std::fill_n(saturated, pixel_count_, std::uint8_t{0});
  // The order matters when summing is off: the second valid value replaces the first, so the long
  // microframe wins and the short one remains only where the long one is saturated.
  for (const std::uint32_t m :
       {parameters.accumulate_iq_hdr_short_microframe_index, parameters.accumulate_iq_hdr_long_microframe_index}) {
    if (!raw_to_iq(compute_iq_, configuration, payload + m * microframe_size, i, q, pixel_count_,
                   configuration.bytes_per_pixel, configuration.phase_steps.data(), &pool_)) {
      // process returns at once on failure and skips its own clearing, so partial sums must be
      // wiped here or they would leak into the next frame.
      std::fill_n(sum_i, pixel_count_, std::int16_t{0});
      std::fill_n(sum_q, pixel_count_, std::int16_t{0});
      return false;
    }
    in_bands([&](std::uint64_t first, std::uint64_t count) {
      for (std::uint64_t k = first; k < first + count; ++k) {
        if (i[k] != iq_saturated) {
          sum_i[k] = parameters.accumulate_iq_hdr_sum_enable ? saturating_sum(sum_i[k], i[k]) : i[k];
          sum_q[k] = parameters.accumulate_iq_hdr_sum_enable ? saturating_sum(sum_q[k], q[k]) : q[k];
        } else if (++saturated[k] == configuration.number_of_microframes) {
          // Reached when the pixel was saturated in both microframes. After only one, the sum is
          // left alone, so the other microframe's value stands.
          sum_i[k] = iq_saturated;
          sum_q[k] = iq_saturated;
        }
      }
    });
  }
  return true;
}

// Sums every microframe of every accumulation into the accumulated planes, which must be zero on
// entry. The loops over microframes run in sequence and only the pixels are split into bands,
// since i and q are reused for each conversion.
bool single_frequency_processor::compute_iq_accumulated(const configuration_data_t& configuration,
                                                        const std::uint8_t* payload, std::uint64_t microframe_size) {
  auto* i = work<std::int16_t>(i_plane);
  auto* q = work<std::int16_t>(q_plane);
  auto* sum_i = work<std::int16_t>(accumulated_i_plane);
  auto* sum_q = work<std::int16_t>(accumulated_q_plane);
  // Bytes from one accumulation to the next. With 2 microframes of 1000 bytes the stride is 2000,
  // and a = 1, m = 1 starts at byte 3000.
  const std::uint64_t stride = configuration.number_of_microframes * microframe_size;
  for (std::uint64_t a = 0; a < configuration.accumulation_size; ++a) {
    for (std::uint64_t m = 0; m < configuration.number_of_microframes; ++m) {
      if (!raw_to_iq(compute_iq_, configuration, payload + a * stride + m * microframe_size, i, q, pixel_count_,
                     configuration.bytes_per_pixel, configuration.phase_steps.data(), &pool_)) {
        // Clears what earlier microframes added, since process does not reach its own clearing
        // after a failure.
        std::fill_n(sum_i, pixel_count_, std::int16_t{0});
        std::fill_n(sum_q, pixel_count_, std::int16_t{0});
        return false;
      }
      in_bands([&](std::uint64_t first, std::uint64_t count) {
        for (std::uint64_t k = first; k < first + count; ++k) {
          // Saturation is sticky: one saturated sample marks the pixel.
          if (i[k] != iq_saturated && sum_i[k] != iq_saturated) {
            // A sum that hits the limit stays at 32766 and still counts as valid, so later samples
            // can bring it down again: 32766 + -100 gives 32666.
            sum_i[k] = saturating_sum(sum_i[k], i[k]);
            sum_q[k] = saturating_sum(sum_q[k], q[k]);
          } else {
            sum_i[k] = iq_saturated;
            sum_q[k] = iq_saturated;
          }
        }
      });
    }
  }
  return true;
}

// Corrects phase_plane in place, each stage working on the result of the one before: cyclic error,
// temperature offset, gradient, parallax, then colour dependency. A stage whose calibration entry,
// table or switch is absent is skipped and the phase passes on unchanged.
void single_frequency_processor::correct_phase(const configuration_data_t& configuration,
                                               const calibration_entry& calibration, const orla_meta_data& meta) {
  std::uint16_t* phase = work(phase_plane);
  const auto& cyclic = calibration.cyclic_errors;
  // Only entry 0 and table 0 are used here. The table is checked as well as the entry, because an
  // empty one would give the lookup nothing to read.
  if (!cyclic.empty() && (cyclic[0].kind == 1 || cyclic[0].kind == 2) && !cyclic_tables_[0].empty()) {
    const step_timer step(timing, "phasekit_cyclic_error_correction_lut");
    in_bands([&](std::uint64_t first, std::uint64_t count) {
      phasekit_cyclic_error_correction_lut(phase + first, phase + first, cyclic_tables_[0].data(), count);
    });
  }
  const auto& temperature = calibration.temperature_errors;
  if (!temperature.empty() && temperature[0].kind == 1) {
    // Without a usable temperature the frame goes on with no offset instead of failing.
    if (const auto offset = temperature_offset_if_known(temperature[0], meta)) {
      const step_timer step(timing, "phasekit_add_phase_offset_simd");
      in_bands([&](std::uint64_t first, std::uint64_t count) {
        phasekit_add_phase_offset_simd(phase + first, phase + first, *offset, count);
      });
    }
  }
  const auto& gradient = calibration.gradient_errors;
  // The map is indexed by pixel like the phase, hence the same band offset on both pointers.
  if (!gradient.empty() && gradient[0].enable != 0 && !gradient_maps_[0].empty()) {
    const step_timer step(timing, "phasekit_gradient_distortion_correction_simd");
    in_bands([&](std::uint64_t first, std::uint64_t count) {
      phasekit_gradient_distortion_correction_simd(phase + first, gradient_maps_[0].data() + first, phase + first,
                                                   count);
    });
  }
  // Unlike the other stages this one receives the pool and the whole plane, not one band's
  // pointers.
  if (calibration.parallax != 0 && parallax_on_) {
    const step_timer step(timing, "phasekit_parallax_correction_with_int16_vectors_simd");
    parallax_bands_.correct(pool_, phase, parallax_blocks_[0], field_int16_.data());
  }
  const auto& parameters = configuration.processor_parameters;
  if (parameters.color_dependency_correction_enable) {
    const step_timer step(fine_timing, "color_dependency_correction");
    // Confidence is only read here; the filter and the output still get it as it was computed.
    const std::uint16_t* confidence = work(confidence_plane);
    in_bands([&](std::uint64_t first, std::uint64_t count) {
      color_dependency_correction(phase + first, confidence + first, count,
                                  parameters.color_dependency_correction_control_points_single);
    });
  }
}

// Asked again by fill_saturated_confidence and select_outputs, so that the whole frame agrees on
// whether the engine ran. engine_ may be null even when filtering is requested.
bool single_frequency_processor::filtering_active(const configuration_data_t& configuration,
                                                  const processing_properties& properties) const {
  return properties.filtering == 1 && configuration.tsfilter_preset_post != 0 && engine_ != nullptr;
}

bool single_frequency_processor::filter_depth(const configuration_data_t& configuration, const orla_meta_data& meta,
                                              const processing_properties& properties, tq720_error_details_t* error) {
  const step_timer branch(timing, "[tq720::process::filtering]");
  {
    const step_timer step(timing, "pc_to_iq");
    in_bands([&](std::uint64_t first, std::uint64_t count) {
      pc_to_iq(work(phase_plane) + first, work(confidence_plane) + first, i_float_.data() + first,
               q_float_.data() + first, cosine_.data(), sine_.data(), count);
    });
  }
  // Runs after pc_to_iq has read the confidence, so the engine's input is not remapped.
  if (properties.radial_depth == 0 && properties.confidence_remapping == 1) remap(work(confidence_plane));
  const std::uint64_t width = configuration.native_width;
  const std::uint64_t height = configuration.native_height;
  std::int32_t status;
  {
    const step_timer step(performance_bits::fine_filter_steps, "ts_filter::filter");
    // Exposure relative to its target: 500 against 1000 gives 0.5. The lower bound of 1 keeps a
    // zero target from dividing by zero.
    const float ratio = static_cast<float>(meta.extra_data.exposure) /
                        static_cast<float>(std::max<std::uint16_t>(
                            1, configuration.auto_exposure_parameters.target_active_typical_exposure_time));
    engine_->set_adaptive_reflectance_factors(ratio, ratio);
    status =
        engine_->filter({width, height, pixel_count_, i_float_.data()}, {width, height, pixel_count_, q_float_.data()},
                        {width, height, pixel_count_, work(filtered_depth_plane)},
                        {width, height, pixel_count_, work(filtered_confidence_plane)});
  }
  if (status != 0) return report_filter_failure(status, last_filter_failure_ms_, error);
  const auto& preset = engine_->current_preset();
  const std::uint16_t* filtered = work(filtered_depth_plane);
  // Keeps the engine's raw depth, codes included, for categorize_invalid_pixels at the end of this
  // method.
  if (preset.invalid_pixel_categorization.enabled) {
    std::memcpy(saved_filter_depth_.data(), filtered, pixel_count_ * 2);
  }
  if (properties.radial_depth != 0) {
    // The vertex buffers hold three planes of pixel_count_ values one after another, with depth in
    // the third. For 4 pixels it starts at index 8.
    std::int16_t* depth16 = vertices_int16_.data() + 2 * pixel_count_;
    float* depth_float = vertices_float_.data() + 2 * pixel_count_;
    in_bands([&](std::uint64_t first, std::uint64_t count) {
      copy_radial_depth(filtered + first, depth16 + first, depth_float + first, count, properties);
    });
  } else {
    {
      // Going back to phase lets filtered frames use the same phase_to_outputs as unfiltered ones.
      // This overwrites phase_plane.
      const step_timer step(timing, "depth_to_phase");
      std::uint16_t* phase = work(phase_plane);
      // Metres to millimetres: a range of 7.5 becomes 7500.
      const float range_mm = configuration.unambiguous_ranges[0] * 1000.0f;
      in_bands([&](std::uint64_t first, std::uint64_t count) {
        depth_to_phase(filtered + first, phase + first, count, range_mm);
      });
    }
    phase_to_outputs(properties, true);
  }
  // Replaces the plane only after pc_to_iq and the filter have used the original confidence.
  if (properties.confidence_filtering == 1 && configuration.processor_parameters.confidence_filtering_output_enable) {
    std::memcpy(work(confidence_plane), work(filtered_confidence_plane), pixel_count_ * 2);
  }
  // Comes last so that its codes overwrite whatever the conversion stored at those pixels.
  if (preset.invalid_pixel_categorization.enabled) categorize_invalid_pixels(properties);
  return true;
}

// Fills all three vertex planes from phase_plane, whichever source last wrote it. Only
// filter_depth asks for the extra remapping of the int16 depth.
void single_frequency_processor::phase_to_outputs(const processing_properties& properties, bool remap_int16) {
  const std::uint64_t n = pixel_count_;
  phase_to_vertices(work(phase_plane), field_int16_.data(), field_float_.data(), vertices_int16_.data(),
                    vertices_float_.data(), n, properties, &pool_);
  if (remap_int16 && properties.float_depth != 1 && properties.int16_depth == 1 && properties.fisheye == 1) {
    remap(reinterpret_cast<std::uint16_t*>(vertices_int16_.data() + 2 * n));
  }
}

// Scales phase straight to depth without the direction fields, writing only the third vertex
// plane.
void single_frequency_processor::radial_depth(const configuration_data_t& configuration,
                                              const processing_properties& properties) {
  const step_timer step(timing, "phase_to_depth");
  // Millimetres per phase step: a 7.5 m range gives 7500 / 32768, about 0.229, so phase 16384
  // corresponds to 3750 mm.
  const float scale = configuration.unambiguous_ranges[0] * 1000.0f / 32768.0f;
  const auto* phase = work<const std::int16_t>(phase_plane);
  std::int16_t* depth16 = vertices_int16_.data() + 2 * pixel_count_;
  float* depth_float = vertices_float_.data() + 2 * pixel_count_;
  // The plane is read as signed, which turns values from 32768 up negative. The constant needs the
  // same conversion for the comparisons below to match.
  constexpr std::int16_t saturated_phase = static_cast<std::int16_t>(phase_saturated);
  in_bands([&](std::uint64_t first, std::uint64_t count) {
    for (std::uint64_t k = first; k < first + count; ++k) {
      const std::int16_t p = phase[k];
      // The exact saturation code is tested first, anything below it is invalid, and only values
      // above it are scaled as phase.
      const pixel_depth depth = p == saturated_phase  ? coded_depth(depth_saturated)
                                : p < saturated_phase ? coded_depth(depth_invalid)
                                                      : scaled_depth(static_cast<float>(p), scale);
      store_depth(properties, depth, depth16, depth_float, k);
    }
  });
}

// Writes the engine's codes for invalid pixels over the converted depth, in both the int16 and the
// float plane. Ordinary depth is left alone.
void single_frequency_processor::categorize_invalid_pixels(const processing_properties& properties) {
  const step_timer step(fine_timing, "invalid_pixel_categorization");
  const bool negative_codes = properties.float_depth == 1 && properties.radial_depth == 0;
  std::int16_t* depth16 = vertices_int16_.data() + 2 * pixel_count_;
  float* depth_float = vertices_float_.data() + 2 * pixel_count_;
  const auto* saved = saved_filter_depth_.data();
  in_bands([&](std::uint64_t first, std::uint64_t count) {
    for (std::uint64_t k = first; k < first + count; ++k) {
      const auto c = static_cast<std::int16_t>(saved[k]);
      // Values below depth_invalid are ordinary depth. So are skipped saved values above 32767,
      // which the cast has made negative.
      if (c < depth_invalid) continue;
      // Float planar output carries codes as offsets from 32000 with the sign turned: a saved
      // 32002 becomes -2. Other outputs keep the code as it is.
      const std::int16_t value = negative_codes ? static_cast<std::int16_t>(32000 - c) : c;
      depth16[k] = value;
      depth_float[k] = static_cast<float>(value);
    }
  });
}

void single_frequency_processor::fill_saturated_confidence(const configuration_data_t& configuration,
                                                           const processing_properties& properties) {
  if (!configuration.processor_parameters.confidence_saturation_filling_enable) return;
  // Skips the step when the engine that ran on this frame already does the filling.
  if (filtering_active(configuration, properties) && engine_fills_saturation(engine_.get())) return;
  const filter_preset_t* preset = engine_ ? &engine_->current_preset() : nullptr;
  // The depth plane is passed along only if the preset asks for matching and int16 depth was
  // requested; otherwise the callee gets null.
  const bool match_depth = preset != nullptr && preset->post_median.enabled &&
                           preset->match_invalid_depth_with_null_confidence.enabled && properties.int16_depth == 1;
  const step_timer step(fine_timing, "confidence_saturation_filling");
  // Uses the copy taken before filtering, because phase_plane may by now hold phase derived from
  // filtered depth.
  confidence_saturation_filling(work(confidence_plane), work(unfiltered_phase_plane),
                                match_depth ? vertices_int16_.data() + 2 * pixel_count_ : nullptr, pixel_count_,
                                phase_saturated);
}

// Adjusts both depth planes in place by band, and so must run before select_outputs.
void single_frequency_processor::correct_integration(const configuration_data_t& configuration,
                                                     const orla_meta_data& meta,
                                                     const processing_properties& properties) {
  const auto& parameters = configuration.processor_parameters;
  if (!parameters.depth_integration_correction_enable) return;
  const step_timer step(fine_timing, "depth_integration_correction");
  std::int16_t* depth16 = vertices_int16_.data() + 2 * pixel_count_;
  float* depth_float = vertices_float_.data() + 2 * pixel_count_;
  in_bands([&](std::uint64_t first, std::uint64_t count) {
    correct_depth_for_exposure(configuration, meta, properties, depth16 + first, depth_float + first, count);
  });
}

// Filled by position, so the order here must follow the member order of output_buffers.
output_buffers single_frequency_processor::buffers() {
  return {work(confidence_plane), vertices_int16_.data(), vertices_float_.data(), region_confidence_.data(),
          region_int16_.data(),   region_float_.data(),   binned_int16_.data(),   binned_float_.data()};
}

void single_frequency_processor::select_outputs(const configuration_data_t& configuration,
                                                const processing_properties& properties, std::int32_t mirror_flip) {
  // The engine is passed only if it ran on this frame; its mere existence is not enough.
  const output_choice choice = select_output_planes(
      configuration, buffers(), filtering_active(configuration, properties) ? engine_.get() : nullptr, crop_ != 0,
      output_flags::from(properties), mirror_flip, pool_.runner());
  *output_ = choice.output;
  // The two placements are kept apart, and the flag tells detect_blockage which one describes the
  // current output.
  if (choice.binned) {
    binning_active_ = 1;
    binned_placement_ = choice.placement;
  } else {
    output_placement_ = choice.placement;
  }
}

void single_frequency_processor::remap(std::uint16_t* plane) {
  // Without a table the plane stays as it is, so callers need not check first.
  if (remap_table_.empty() || pixel_count_ == 0) return;
  remap_plane(plane, remap_copy_.data(), remap_table_.data(), intrinsics_, static_cast<std::uint64_t>(width_),
              static_cast<std::uint64_t>(height_));
}

// Meant to follow process, whose output and placement it reads. The blockage state and counter
// carry over from call to call.
std::int32_t single_frequency_processor::detect_blockage(const configuration_data_t& configuration,
                                                         const orla_meta_data& meta) {
  // Read before the flag is cleared below. Clearing it makes the binned placement good for one
  // call, until another binned frame sets it again.
  const plane_placement placement = binning_active_ != 0 ? binned_placement_ : output_placement_;
  binning_active_ = 0;
  if (!output_) return 0;
  return tessera::detect_blockage(engine_.get(), configuration, meta, *output_, placement, blocked_, blockage_counter_);
}

std::vector<ts_filter*> single_frequency_processor::get_pre_filters() { return {}; }

// The pointer stays owned by engine_ and is valid only while that engine lives. The list is empty
// when there is none.
std::vector<ts_filter*> single_frequency_processor::get_filters() {
  if (!engine_) return {};
  return {engine_.get()};
}

bool single_frequency_processor::get_binning_factors(std::int32_t& horizontal, std::int32_t& vertical) {
  std::tie(horizontal, vertical) = binning_factors(engine_.get());
  return true;
}

}  // namespace tessera
