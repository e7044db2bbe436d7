// The dual-frequency processor's frame pipeline: per frequency I and Q,
// phase, corrections and radial depth; then dealiasing, the post-filter,
// the conversions and the outputs.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>

#include "config/records/error_record.h"
#include "processing/dual_frequency_microframes.h"
#include "processing/dual_frequency_processor.h"
#include "processing/dual_frequency_steps.h"
#include "processing/pipeline_constants.h"
#include "processing/processing_steps.h"
#include "step_timer.h"
#include "tessera/log_manager.h"
#include "tessera/performance_monitoring.h"
#include "ts_filter.h"

namespace tessera {

namespace {

using pipeline::iq_saturated;
// Depth codes travel through the dealiased phase moved up by this much.
constexpr std::uint16_t code_shift = phase_invalid - depth_invalid;
using pipeline::radians_to_phase;
constexpr float phase_unit = 1.0f / 32768.0f;
using pipeline::timing;
constexpr std::uint32_t filter_timing = performance_bits::fine_filter_steps;
using pipeline::fine_timing;

// Adds a sample to a running I/Q sum; a sum that leaves the 16-bit range
// (or meets the saturation marker) marks the pixel saturated.
void add_sample(std::int16_t& sum_i, std::int16_t& sum_q, std::int16_t i, std::int16_t q) {
  const std::int32_t total_i = std::int32_t{sum_i} + i;
  const std::int32_t total_q = std::int32_t{sum_q} + q;
  if (total_i >= iq_saturated || total_q >= iq_saturated || total_i < INT16_MIN || total_q < INT16_MIN) {
    sum_i = iq_saturated;
    sum_q = iq_saturated;
    return;
  }
  sum_i = static_cast<std::int16_t>(total_i);
  sum_q = static_cast<std::int16_t>(total_q);
}

// The temperature phase offset of the frame: not finite counts as 0, a
// value beyond 32 bits is clamped.
std::int32_t temperature_offset(const temperature_error_t& entry, const orla_meta_data& meta) {
  const auto& reference = entry.first_values;
  const auto& coefficient = entry.second_values;
  const float offset = ((reference[0] - meta.sensor_temperature) * coefficient[0] +
                        (reference[1] - meta.laser_temperature) * coefficient[1]) *
                       radians_to_phase;
  if (std::isnan(offset)) return 0;
  // 2^31 is the first float outside the 32-bit range.
  if (offset >= 2147483648.0f) return INT32_MAX;
  if (offset < -2147483648.0f) return INT32_MIN;
  return static_cast<std::int32_t>(offset);
}

template <typename T>
image_view<T> view_of(const configuration_data_t& configuration, T* data) {
  const std::uint64_t width = configuration.native_width;
  const std::uint64_t height = configuration.native_height;
  return {width, height, width * height, data};
}

}  // namespace

process_result dual_frequency_processor::process(const configuration_data_t& configuration,
                                                 const calibration_entry& calibration, const std::uint8_t* payload,
                                                 const orla_meta_data& meta, const processing_properties& properties,
                                                 std::int32_t mirror_flip, tq720_error_details_t* error) {
  const step_timer whole(timing, "dual_frequency_processor::process");
  if (!output_ || n_ != std::uint64_t{configuration.native_width} * configuration.native_height) {
    set_error(error, -1, "processor is not configured");
    return {false, -1};
  }
  zero_in_bands(raw_confidence_);
  bool pre_filtered = false;
  for (std::size_t f = 0; f < 2; ++f) {
    if (!compute_iq(configuration, payload, f)) {
      set_error(error, 0, error_text::success);
      return {true, 2};
    }
    if (!radial_depth_of(configuration, calibration, meta, properties, f, pre_filtered, error)) return {false, -1};
  }
  if (!dealias(configuration, pre_filtered, error)) return {false, -1};
  if (configuration.processor_parameters.accumulate_iq_hdr_enable) accumulate_hdr_fallback(configuration);
  if (post_filter_active(configuration, properties)) {
    if (!post_filter_depth(configuration, meta, properties, error)) return {false, -1};
  } else if (properties.radial_depth == 0) {
    phase_conversion(properties);
  } else {
    phase_to_depth(configuration, properties);
  }
  if (properties.confidence_filtering == 0 || !configuration.processor_parameters.confidence_filtering_output_enable) {
    const step_timer step(fine_timing, "select_confidence_dealias_or_raw");
    const auto* raw = reinterpret_cast<const std::int16_t*>(raw_confidence_.data());
    in_bands([&](std::uint64_t first, std::uint64_t count) {
      copy_clamped_to_unsigned(raw + first, raw + first + count, output_confidence_.data() + first);
    });
  }
  update_vertices_to_millimetres(vertices_float_.data(), vertices_int16_.data(), n_, properties);
  fill_saturated_confidence(configuration, properties);
  correct_integration(configuration, meta, properties);
  select_outputs(configuration, properties, mirror_flip);
  output_->ready = 1;
  set_error(error, 0, error_text::success);
  return {true, 0};
}

bool dual_frequency_processor::compute_iq(const configuration_data_t& configuration, const std::uint8_t* payload,
                                          std::size_t f) {
  const iq_source source = iq_source_of(configuration, static_cast<std::int64_t>(f));
  const bool hdr = source == iq_source::hdr_copy || source == iq_source::hdr_pair;
  const step_timer step(hdr ? timing : 0u, "compute_iq");
  if (source == iq_source::hdr_pair) hdr_saturation_count_.zero();
  const bool sum = configuration.processor_parameters.accumulate_iq_hdr_sum_enable;
  const bool converted =
      for_each_conversion(configuration, static_cast<std::int64_t>(f), [&](std::int64_t p, std::int64_t c) {
        if (!convert(configuration, payload, static_cast<std::uint64_t>(p), static_cast<std::uint64_t>(c))) {
          return false;
        }
        if (source == iq_source::hdr_copy) {
          std::memcpy(hdr_i_image_.data(), i_image_.data(), n_ * sizeof(std::int16_t));
          std::memcpy(hdr_q_image_.data(), q_image_.data(), n_ * sizeof(std::int16_t));
        } else if (source == iq_source::hdr_pair) {
          const step_timer summing(timing, "summing i and q");
          combine_hdr_pair(sum);
        } else if (source == iq_source::accumulated) {
          const step_timer summing(timing, "summing i and q");
          accumulate_iq();
        }
        return true;
      });
  if (!converted) {
    // No sum carries into the next frame.
    hdr_i_image_.zero();
    hdr_q_image_.zero();
  }
  return converted;
}

bool dual_frequency_processor::convert(const configuration_data_t& configuration, const std::uint8_t* payload,
                                       std::uint64_t microframe, std::uint64_t component) {
  const std::uint64_t microframe_size =
      configuration.payload_size / (configuration.number_of_microframes * configuration.accumulation_size);
  return raw_to_iq(compute_iq_, configuration, payload + microframe * microframe_size, i_image_.data(), q_image_.data(),
                   n_, configuration.bytes_per_pixel, configuration.phase_steps.data() + component, &pool_);
}

void dual_frequency_processor::combine_hdr_pair(bool sum) {
  in_bands([&](std::uint64_t first, std::uint64_t count) {
    for (std::uint64_t k = first; k < first + count; ++k) {
      if (i_image_[k] != iq_saturated) {
        if (sum) {
          add_sample(hdr_i_image_[k], hdr_q_image_[k], i_image_[k], q_image_[k]);
        } else {
          hdr_i_image_[k] = i_image_[k];
          hdr_q_image_[k] = q_image_[k];
        }
      } else if (++hdr_saturation_count_[k] >= 2) {
        hdr_i_image_[k] = iq_saturated;
        hdr_q_image_[k] = iq_saturated;
      }
    }
  });
}

void dual_frequency_processor::accumulate_iq() {
  in_bands([&](std::uint64_t first, std::uint64_t count) {
    for (std::uint64_t k = first; k < first + count; ++k) {
      if (i_image_[k] == iq_saturated || hdr_i_image_[k] == iq_saturated) {
        hdr_i_image_[k] = iq_saturated;
        hdr_q_image_[k] = iq_saturated;
      } else {
        add_sample(hdr_i_image_[k], hdr_q_image_[k], i_image_[k], q_image_[k]);
      }
    }
  });
}

bool dual_frequency_processor::radial_depth_of(const configuration_data_t& configuration,
                                               const calibration_entry& calibration, const orla_meta_data& meta,
                                               const processing_properties& properties, std::size_t f,
                                               bool& pre_filtered, tq720_error_details_t* error) {
  const bool hdr_planes = iq_source_of(configuration, static_cast<std::int64_t>(f)) != iq_source::single;
  const std::int16_t* i = hdr_planes ? hdr_i_image_.data() : i_image_.data();
  const std::int16_t* q = hdr_planes ? hdr_q_image_.data() : q_image_.data();
  const auto& parameters = configuration.processor_parameters;
  if (properties.confidence_filtering == 0 || !parameters.confidence_filtering_output_enable) {
    const step_timer step(fine_timing, "create_raw_confidence");
    in_bands([&](std::uint64_t first, std::uint64_t count) {
      create_raw_confidence(i + first, q + first, raw_confidence_.data() + first, count, static_cast<std::uint32_t>(f));
    });
  }
  {
    const step_timer step(timing, "phasekit_i_and_q_to_phase_and_confidence_simd");
    in_bands([&](std::uint64_t first, std::uint64_t count) {
      phasekit_i_and_q_to_phase_and_confidence_simd(i + first, q + first, phase_image_.data() + first,
                                                    frequency_confidence_[f].data() + first, 0, count);
    });
  }
  {
    const step_timer step(timing, "squared_amplitudes");
    in_bands([&](std::uint64_t first, std::uint64_t count) {
      compute_squared_amplitudes(i + first, q + first, squared_amplitudes_[f].data() + first, count);
    });
  }
  if (hdr_planes) {
    hdr_i_image_.zero();
    hdr_q_image_.zero();
  }
  correct_phase(calibration, meta, f);
  if (parameters.color_dependency_correction_enable) {
    const step_timer step(fine_timing, "color_dependency_correction");
    const auto& control_points = f == 0 ? parameters.color_dependency_correction_control_points_dual_low
                                        : parameters.color_dependency_correction_control_points_dual_high;
    in_bands([&](std::uint64_t first, std::uint64_t count) {
      color_dependency_correction(phase_image_.data() + first, frequency_confidence_[f].data() + first, count,
                                  control_points);
    });
  }
  {
    const step_timer step(fine_timing, "create_calibrated_phase_saturation_map");
    in_bands([&](std::uint64_t first, std::uint64_t count) {
      create_calibrated_phase_saturation_map(phase_image_.data() + first, saturation_map_.data() + first, count);
    });
  }
  if (properties.processing == 1 && pre_filters_[f]) {
    pre_filtered = true;
    {
      const step_timer step(timing, "pc_to_iq");
      in_bands([&](std::uint64_t first, std::uint64_t count) {
        pc_to_iq(phase_image_.data() + first, frequency_confidence_[f].data() + first, i_image_float_.data() + first,
                 q_image_float_.data() + first, cos_l1_table_.data(), sin_l1_table_.data(), count);
      });
    }
    const step_timer step(filter_timing, "ts_filter::filter");
    copy_in_bands(filtered_frequency_confidence_[f].data(), frequency_confidence_[f].data());
    return run_filter(*pre_filters_[f], configuration, meta, radial_depth_[f].data(),
                      filtered_frequency_confidence_[f].data(), error);
  }
  const step_timer step(timing, "phase to radial depth");
  const float scale = configuration.unambiguous_ranges[f] * 1000.0f * phase_unit;
  in_bands([&](std::uint64_t first, std::uint64_t count) {
    phase_to_radial_depth(phase_image_.data() + first, radial_depth_[f].data() + first, count, scale);
  });
  return true;
}

void dual_frequency_processor::correct_phase(const calibration_entry& calibration, const orla_meta_data& meta,
                                             std::size_t f) {
  std::uint16_t* phase = phase_image_.data();
  const auto& cyclic = calibration.cyclic_errors;
  if (f < cyclic.size() && (cyclic[f].kind == 1 || cyclic[f].kind == 2) && !cyclic_error_luts_[f].empty()) {
    const step_timer step(timing, "phasekit_cyclic_error_correction_lut");
    in_bands([&](std::uint64_t first, std::uint64_t count) {
      phasekit_cyclic_error_correction_lut(phase + first, phase + first, cyclic_error_luts_[f].data(), count);
    });
  }
  const auto& temperature = calibration.temperature_errors;
  if (f < temperature.size() && temperature[f].kind == 1 && temperature[f].first_values.size() >= 2 &&
      temperature[f].second_values.size() >= 2) {
    const step_timer step(timing, "phasekit_add_phase_offset_simd");
    const std::int32_t offset = temperature_offset(temperature[f], meta);
    in_bands([&](std::uint64_t first, std::uint64_t count) {
      phasekit_add_phase_offset_simd(phase + first, phase + first, offset, count);
    });
  }
  const auto& gradient = calibration.gradient_errors;
  if (f < gradient.size() && gradient[f].enable != 0 && !gradient_distortion_maps_[f].empty()) {
    const step_timer step(timing, "phasekit_gradient_distortion_correction_simd");
    in_bands([&](std::uint64_t first, std::uint64_t count) {
      phasekit_gradient_distortion_correction_simd(phase + first, gradient_distortion_maps_[f].data() + first,
                                                   phase + first, count);
    });
  }
  if (calibration.parallax != 0 && !vector_field_int16_.empty()) {
    const step_timer step(timing, "phasekit_parallax_correction_with_int16_vectors_simd");
    parallax_bands_.correct(pool_, phase, parallax_data_[f], vector_field_int16_.data());
  }
}

bool dual_frequency_processor::run_filter(ts_filter& engine, const configuration_data_t& configuration,
                                          const orla_meta_data& meta, std::uint16_t* depth, std::uint16_t* confidence,
                                          tq720_error_details_t* error) {
  const float ratio = static_cast<float>(meta.extra_data.exposure) /
                      static_cast<float>(std::max<std::uint16_t>(
                          1, configuration.auto_exposure_parameters.target_active_typical_exposure_time));
  engine.set_adaptive_reflectance_factors(ratio, ratio);
  const std::int32_t status =
      engine.filter(view_of(configuration, i_image_float_.data()), view_of(configuration, q_image_float_.data()),
                    view_of(configuration, depth), view_of(configuration, confidence));
  return status == 0 || report_filter_failure(status, last_filter_failure_ms_, error);
}

bool dual_frequency_processor::dealias(const configuration_data_t& configuration, bool pre_filtered,
                                       tq720_error_details_t* error) {
  const step_timer step(timing, "dealias_depth");
  // Filtered confidences exist only when the pre-filters ran in this frame.
  if (configuration.processor_parameters.dealias_input_confidence_selector == 1 && pre_filtered) {
    for (std::size_t f = 0; f < 2; ++f) {
      copy_in_bands((*dealias_confidence_)[f].data(), filtered_frequency_confidence_[f].data());
    }
  }
  const auto& confidence = *dealias_confidence_;
  // Every band refuses the same configuration, and then none writes.
  std::atomic<bool> dealiased{true};
  in_bands([&](std::uint64_t first, std::uint64_t count) {
    if (!dealias_depth(configuration, radial_depth_[0].data() + first, radial_depth_[1].data() + first,
                       squared_amplitudes_[0].data() + first, squared_amplitudes_[1].data() + first,
                       confidence[0].data() + first, confidence[1].data() + first, dealiased_phase_.data() + first,
                       output_confidence_.data() + first, count)) {
      dealiased = false;
    }
  });
  if (dealiased) return true;
  set_error(error, -1, "failed to dealias depth map");
  return false;
}

void dual_frequency_processor::accumulate_hdr_fallback(const configuration_data_t& configuration) {
  const step_timer step(timing, "accumulate IQ HDR");
  const auto h = static_cast<std::size_t>(configuration.processor_parameters.accumulate_iq_hdr_frequency_index);
  const float scale = 32768.0f / (configuration.effective_unambiguous_range * 1000.0f);
  const std::uint16_t* depth = radial_depth_[h].data();
  const std::uint16_t* confidence = (*dealias_confidence_)[h].data();
  in_bands([&](std::uint64_t first, std::uint64_t count) {
    for (std::uint64_t k = first; k < first + count; ++k) {
      if (dealiased_phase_[k] != phase_invalid && dealiased_phase_[k] != phase_saturated) continue;
      const std::uint16_t d = depth[k];
      if (d == depth_saturated) continue;
      output_confidence_[k] = confidence[k];
      if (d == depth_invalid) {
        dealiased_phase_[k] = phase_invalid;
      } else if (d > depth_saturated) {
        // A category code of the pre-filter keeps travelling as a phase code.
        dealiased_phase_[k] = static_cast<std::uint16_t>(d + code_shift);
      } else {
        dealiased_phase_[k] =
            static_cast<std::uint16_t>(std::min(32767.0f, std::trunc(static_cast<float>(d) * scale)));
      }
    }
  });
}

bool dual_frequency_processor::post_filter_active(const configuration_data_t& configuration,
                                                  const processing_properties& properties) const {
  return properties.filtering == 1 && configuration.tsfilter_preset_post != 0 && post_filter_ != nullptr;
}

bool dual_frequency_processor::post_filter_depth(const configuration_data_t& configuration, const orla_meta_data& meta,
                                                 const processing_properties& properties,
                                                 tq720_error_details_t* error) {
  const step_timer branch(timing, "[tq720::process::filtering]");
  {
    const step_timer step(timing, "pc_to_iq");
    in_bands([&](std::uint64_t first, std::uint64_t count) {
      pc_to_iq(dealiased_phase_.data() + first, output_confidence_.data() + first, i_image_float_.data() + first,
               q_image_float_.data() + first, cos_l1_table_.data(), sin_l1_table_.data(), count);
    });
  }
  // The x plane of the 16-bit vertices takes the filtered depth.
  auto* filtered = reinterpret_cast<std::uint16_t*>(vertices_int16_.data());
  const filter_preset_t& preset = post_filter_->current_preset();
  {
    const step_timer step(filter_timing, "ts_filter::filter");
    if (!run_filter(*post_filter_, configuration, meta, filtered, output_confidence_.data(), error)) return false;
    if (preset.highly_reflective_aliased_pixels_detection.enabled) {
      const step_timer detection(fine_timing, "highly_reflective_aliased_pixels_detection");
      const auto& confidence = *dealias_confidence_;
      highly_reflective_aliased_pixels_detection(
          *post_filter_, view_of(configuration, filtered),
          view_of(configuration, static_cast<const std::uint16_t*>(radial_depth_[0].data())),
          view_of(configuration, static_cast<const std::uint16_t*>(radial_depth_[1].data())),
          view_of(configuration, confidence[0].data()), view_of(configuration, confidence[1].data()));
    }
    if (preset.invalid_pixel_categorization.enabled) {
      std::memcpy(depth_copy_.data(), filtered, n_ * sizeof(std::uint16_t));
    }
  }
  if (properties.radial_depth == 0) {
    {
      const step_timer step(timing, "depth_to_phase");
      const float range_mm = configuration.effective_unambiguous_range * 1000.0f;
      in_bands([&](std::uint64_t first, std::uint64_t count) {
        depth_to_phase(filtered + first, dealiased_phase_.data() + first, count, range_mm);
      });
    }
    phase_conversion(properties);
  } else {
    const step_timer step(timing, "Setting ouput_depth");
    std::int16_t* depth16 = vertices_int16_.data() + 2 * n_;
    float* depth_float = vertices_float_.data() + 2 * n_;
    in_bands([&](std::uint64_t first, std::uint64_t count) {
      copy_radial_depth(filtered + first, depth16 + first, depth_float + first, count, properties);
    });
  }
  if (preset.invalid_pixel_categorization.enabled) {
    const step_timer step(fine_timing, "invalid_pixel_categorization");
    invalid_pixel_categorization(depth_copy_.data(), vertices_int16_.data(), vertices_float_.data(), n_,
                                 properties.float_depth, properties.radial_depth);
  }
  return true;
}

void dual_frequency_processor::phase_conversion(const processing_properties& properties) {
  phase_to_vertices(dealiased_phase_.data(), vector_field_int16_.data(), vector_field_float_.data(),
                    vertices_int16_.data(), vertices_float_.data(), n_, properties, &pool_);
}

void dual_frequency_processor::phase_to_depth(const configuration_data_t& configuration,
                                              const processing_properties& properties) {
  const step_timer step(timing, "phase_to_depth");
  const float scale = configuration.effective_unambiguous_range * 1000.0f * phase_unit;
  const std::uint16_t* phase = dealiased_phase_.data();
  std::int16_t* depth16 = vertices_int16_.data() + 2 * n_;
  float* depth_float = vertices_float_.data() + 2 * n_;
  in_bands([&](std::uint64_t first, std::uint64_t count) {
    for (std::uint64_t k = first; k < first + count; ++k) {
      const std::uint16_t p = phase[k];
      // A category code carried through dealiasing goes back to its depth code.
      const pixel_depth depth = p == phase_saturated ? coded_depth(depth_saturated)
                                : p > phase_saturated ? coded_depth(static_cast<std::uint16_t>(p - code_shift))
                                : p > 32767           ? coded_depth(depth_invalid)
                                                      : scaled_depth(static_cast<float>(p), scale);
      store_depth(properties, depth, depth16, depth_float, k);
    }
  });
}

void dual_frequency_processor::fill_saturated_confidence(const configuration_data_t& configuration,
                                                         const processing_properties& properties) {
  const auto& parameters = configuration.processor_parameters;
  const bool engines_fill = (properties.processing != 0 && (engine_fills_saturation(pre_filters_[0].get()) ||
                                                            engine_fills_saturation(pre_filters_[1].get()))) ||
                            (properties.filtering != 0 && engine_fills_saturation(post_filter_.get()));
  if (parameters.confidence_saturation_filling_enable && !engines_fill && !parameters.accumulate_iq_hdr_enable) {
    const step_timer step(fine_timing, "confidence_saturation_filling");
    const bool match_depth = std::ranges::any_of(
        std::array<const ts_filter*, 3>{pre_filters_[0].get(), pre_filters_[1].get(), post_filter_.get()},
        [](const ts_filter* engine) {
          return engine != nullptr && engine->current_preset().post_median.enabled &&
                 engine->current_preset().match_invalid_depth_with_null_confidence.enabled;
        });
    if (match_depth && properties.int16_depth == 1) {
      confidence_saturation_filling(output_confidence_.data(), saturation_map_.data(), vertices_int16_.data() + 2 * n_,
                                    n_, phase_saturated);
    } else if (match_depth && properties.float_depth == 1) {
      confidence_saturation_filling_float(output_confidence_.data(), saturation_map_.data(),
                                          vertices_float_.data() + 2 * n_, n_, phase_saturated);
    } else {
      confidence_saturation_filling(output_confidence_.data(), saturation_map_.data(), nullptr, n_, phase_saturated);
    }
  }
  zero_in_bands(saturation_map_);
}

void dual_frequency_processor::correct_integration(const configuration_data_t& configuration,
                                                   const orla_meta_data& meta,
                                                   const processing_properties& properties) {
  if (!configuration.processor_parameters.depth_integration_correction_enable) return;
  const step_timer step(fine_timing, "depth_integration_correction");
  std::int16_t* depth16 = vertices_int16_.data() + 2 * n_;
  float* depth_float = vertices_float_.data() + 2 * n_;
  in_bands([&](std::uint64_t first, std::uint64_t count) {
    correct_depth_for_exposure(configuration, meta, properties, depth16 + first, depth_float + first, count);
  });
}

void dual_frequency_processor::select_outputs(const configuration_data_t& configuration,
                                              const processing_properties& properties, std::int32_t mirror_flip) {
  const output_choice choice = select_output_planes(
      configuration, buffers(), post_filter_active(configuration, properties) ? post_filter_.get() : nullptr,
      crop_outputs_ != 0, output_flags::from(properties), mirror_flip, pool_.runner());
  *output_ = choice.output;
  if (choice.binned) {
    blockage_binned_ = 1;
    binned_placement_ = choice.placement;
  } else {
    output_placement_ = choice.placement;
  }
}

}  // namespace tessera
