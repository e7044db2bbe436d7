// The filter chain: ts_filter::filter and its steps, in the order they run.

#include <cstring>
#include <vector>

#include "block_binning.h"
#include "confidence_steps.h"
#include "depth_codes.h"
#include "lane_rules.h"
#include "recursive_gaussian.h"
#include "step_timer.h"
#include "tq/race_annotations.h"
#include "ts_filter.h"

namespace tessera {

namespace {

using bits = std::uint32_t;
// The timers are scoped objects, so the braces around the steps below decide what each one
// measures.
constexpr bits whole_chain = performance_bits::fine_processing_steps;
constexpr bits coarse_step = performance_bits::operations;
constexpr bits fine_step = performance_bits::fine_filter_steps;

// A null pointer passes only for an empty view, which lets filter accept a frame of no pixels.
template <typename T>
bool fits(const image_view<T>& view, std::uint64_t count) {
  return view.count == count && (count == 0 || view.data != nullptr);
}

// Float to 16 bits: truncated (bias 0) or rounded (bias 0.5), with the
// SSE conversion's answer for values it cannot convert. This and to_float
// tell the thread checker their ranges instead of having every pixel
// checked (tq/race_annotations.h).
TQ_RANGES_ANNOUNCED void to_u16(const float* in, std::uint16_t* out, std::size_t count, float bias) {
  tq::race_annotations::reads(in, count * sizeof(float));
  tq::race_annotations::writes(out, count * sizeof(std::uint16_t));
  // The mask keeps the low 16 bits, so large values wrap instead of saturating: 70000 becomes
  // 4464. NaN converts to 0x80000000 and ends as 0. A value of 1234.7 gives 1234 with bias 0 and
  // 1235 with bias 0.5.
  for (std::size_t k = 0; k < count; ++k) out[k] = static_cast<std::uint16_t>(lanes::cvtt_ps(in[k] + bias) & 0xFFFF);
}

// 16 bits read as signed, to float.
TQ_RANGES_ANNOUNCED void to_float(const std::uint16_t* in, float* out, std::size_t count) {
  tq::race_annotations::reads(in, count * sizeof(std::uint16_t));
  tq::race_annotations::writes(out, count * sizeof(float));
  // The codes lie below 32768 and stay positive here, while 65535 becomes -1.
  for (std::size_t k = 0; k < count; ++k) out[k] = static_cast<float>(static_cast<std::int16_t>(in[k]));
}

// The chain's form from the one the filter library's context chose
// (TSFILTER_FORM_*), so that TQ_FORCE_SSE and TQ_FORCE_PORTABLE cap both.
simd_form chain_form(std::uint8_t library_form) {
  if (library_form == TSFILTER_FORM_AVX2) return simd_form::avx2;
  if (library_form == TSFILTER_FORM_SSE) return simd_form::sse;
  // A form that is neither of the two above also falls back to portable.
  return simd_form::portable;
}

}  // namespace

// With categorization off, the reasons passed through here collapse into the one invalid value;
// with it on, a flying pixel keeps 32030.
std::uint16_t ts_filter::code(std::uint16_t category) const noexcept {
  return current_preset_.invalid_pixel_categorization.enabled ? category : invalid_value_;
}

// Gives a step a snapshot to read while it writes its results into the depth plane, so that no
// pixel is computed from neighbours already filtered. The view refers to depth_work_, which the
// next call overwrites and which sharpening and hole filling also borrow for confidence, so it
// must not be kept across steps.
image_view<std::uint16_t> ts_filter::copy_to_depth_work(image_view<std::uint16_t> depth) {
  if (depth.count == width_ * height_) {
    // Band by band, so that each worker copies the rows it filters next.
    in_bands([&](std::uint64_t first, std::uint64_t pixels) {
      std::memcpy(depth_work_.data() + first, depth.data + first, pixels * sizeof(std::uint16_t));
    });
  } else if (depth.count != 0) {
    // The bands cover width_ * height_ pixels, so a view of another size is copied in one piece;
    // it must not be larger than depth_work_.
    std::memcpy(depth_work_.data(), depth.data, depth.count * sizeof(std::uint16_t));
  }
  return depth_work_.view();
}

// Depth is worked on in the caller's plane, confidence in confidence_ until the last step. Views
// of the wrong size give 4 and an empty frame 0. A failing I/Q filter or binning ends the chain at
// once, when depth may already have been written but confidence_view has not. A result from
// kill_flying does not stop the later steps and is returned at the end.
std::int32_t ts_filter::filter(image_view<const float> i_view, image_view<const float> q_view,
                               image_view<std::uint16_t> depth_view, image_view<std::uint16_t> confidence_view) {
  const std::uint64_t count = width_ * height_;
  if (!fits(i_view, count) || !fits(q_view, count) || !fits(depth_view, count) || !fits(confidence_view, count)) {
    return 4;
  }
  if (count == 0) return 0;
  const step_timer whole(whole_chain, "filter");
  const filter_preset_t& p = current_preset_;
  const simd_form form = chain_form(tsfilter_context_get_simd_form(context_.get()));
  const bool sse = form != simd_form::portable;
  std::uint16_t* depth = depth_view.data;
  float* confidence = confidence_.data();
  const float* i = i_view.data;
  const float* q = q_view.data;

  // Sharpening runs at one of two places: here, or inside filter_confidence when it is set as a
  // post process. Both need the confidence filter to be enabled.
  if (p.confidence_sharpening.enabled && p.confidence.enabled && !p.confidence_sharpening.use_as_post_process) {
    sharpen_before_filtering(i, q, depth, form);
  }
  const float* class_i = i;  // binning classifies by the markers of the chain's input
  // The filters take i and q by reference and point them at their output planes, so the next step
  // reads whatever ran last. class_i was copied before that and keeps the unfiltered plane.
  if (const std::int32_t status = run_iq_filter(i, q); status != 0) return status;
  if (p.binning.enabled) {
    if (const std::int32_t status = run_binning(class_i, i, q); status != 0) return status;
  }
  {
    const step_timer timer(coarse_step, "I/Q to depth conversion");
    // This also replaces the depth and confidence that sharpening left behind; its effect reaches
    // this point through the rebuilt I/Q planes. It must come before the Gaussian steps, which use
    // i_work_ and q_work_ as scratch while i and q may still point there.
    convert_iq_to_depth(i, q, depth, form);
  }
  // Both snapshots are taken after the I/Q filters and binning but before any step that works on
  // depth or confidence.
  if (p.keep_depth_for_blockage) std::memcpy(unfiltered_depth_.data(), depth, count * sizeof(std::uint16_t));
  if (p.keep_confidence_for_blockage) std::memcpy(unfiltered_confidence_.data(), confidence, count * sizeof(float));
  // Confidence is smoothed before filter_confidence applies its limits, depth only after it.
  if (p.recursive_gaussian.enabled) smooth_confidence();
  if (p.bilateral.enabled) {
    const step_timer timer(fine_step, "bilateral");
    refresh_bilateral_state();
    bilateral_filter(bilateral_state_, copy_to_depth_work(depth_view), depth_view, sse);
  }
  if (p.confidence.enabled) filter_confidence(depth_view, form);
  if (p.recursive_gaussian.enabled) smooth_depth(depth);
  std::int32_t result = 0;
  if (p.kill_flyings.enabled) {
    const step_timer timer(fine_step, "kill flying");
    const kill_flying_settings settings{p.kill_flyings.max_close_range_distance, p.kill_flyings.max_delta_depth_close,
                                        p.kill_flyings.max_delta_depth_far, p.kill_flyings.max_delta_confidence};
    result = kill_flying(copy_to_depth_work(depth_view), confidence_.view(), depth_view, settings,
                         code(depth_code::flying), sse, band_runner_);
  }
  // With saturation filling on, this step moves into clean_regions, where the region labels exist
  // and saturated contours can be restored after it.
  if (p.normal_based_kill_flyings.enabled && !p.saturation_filling.enabled) {
    const step_timer timer(fine_step, "normal based kill flying");
    normal_based_kill_flying(depth_view, ray_table_.data(), point_cloud_.data(),
                             {p.normal_based_kill_flyings.normal_max_angle, p.normal_based_kill_flyings.max_distance},
                             code(depth_code::flying_by_normal));
  }
  // The labels computed in clean_regions are what fill_saturated_regions collects its targets
  // from, so the two must stay in this order.
  if (p.bg_noise_removal.enabled || p.saturation_filling.enabled) clean_regions(depth_view);
  fill_saturated_regions(depth_view);
  if (p.pixel_density.enabled) {
    const step_timer timer(fine_step, "pixel density");
    pixel_density(copy_to_depth_work(depth_view), depth_view, p.pixel_density.max_bad_neighbors,
                  code(depth_code::bad_neighbours), band_runner_);
  }
  if (p.holes_filling.enabled) fill_holes(depth_view, form);
  if (p.post_median.enabled) run_post_median(depth_view, form);
  // Placed after the steps that change depth or confidence, so that the two planes agree at the
  // end, and before confidence is scaled for output.
  if (p.match_invalid_depth_with_null_confidence.enabled) match_invalid_depth(depth);
  {
    const step_timer timer(coarse_step, "binning_confidence_scaling");
    const float scale = p.binning_confidence_scaling.scale_factor;
    // This is where the caller's confidence plane gets written, so the step runs whatever the
    // preset enables.
    in_bands([&](std::uint64_t first, std::uint64_t pixels) {
      scale_confidence(confidence + first, confidence_view.data + first, pixels, scale, form);
    });
  }
  return result;
}

// Turns I/Q into depth and confidence, sharpens the confidence and turns both back, so the I/Q
// filters work on sharpened input. On return i and q point at i_work_ and q_work_; the caller's
// I/Q planes are left as they were. The depth plane serves as intermediate storage.
void ts_filter::sharpen_before_filtering(const float*& i, const float*& q, std::uint16_t* depth, simd_form form) {
  const auto& group = current_preset_.confidence_sharpening;
  {
    const step_timer timer(coarse_step, "confidence sharpening (I/Q > D/C, PFM_BITM_WINDOWS)");
    convert_iq_to_depth(i, q, depth, form);
  }
  {
    const step_timer timer(coarse_step, "confidence sharpening");
    sharpen_confidence(
        confidence_.data(), depth, sharpening_state_,
        {group.kernel_size, group.min_confidence, group.max_confidence, group.strength, group.max_distance});
  }
  const step_timer timer(coarse_step, "confidence sharpening (D/C > I/Q, PFM_BITM_WINDOWS)");
  in_bands([&](std::uint64_t first, std::uint64_t pixels) {
    // depth_work_ only lends its memory here: it holds the sharpened confidence, truncated to 16
    // bits, until the conversion back has read it.
    to_u16(confidence_.data() + first, depth_work_.data() + first, pixels, 0.0f);
  });
  depth_confidence_to_iq(depth, depth_work_.data(), i_work_.data(), q_work_.data(), phase_tables_, form);
  i = i_work_.data();
  q = q_work_.data();
}

// Pixel by pixel, so in row bands.
void ts_filter::convert_iq_to_depth(const float* i, const float* q, std::uint16_t* depth, simd_form form) {
  in_bands([&](std::uint64_t first, std::uint64_t pixels) {
    iq_to_depth_confidence(i + first, q + first, depth + first, confidence_.data() + first, pixels,
                           phase_tables_.unambiguous_range, form);
  });
}

// Runs at most one filter, the first enabled in the order body, anisotropic, epsilon, median. With
// none enabled, or when the filter reports a failure, i and q keep pointing at the input.
std::int32_t ts_filter::run_iq_filter(const float*& i, const float*& q) {
  const filter_preset_t& p = current_preset_;
  float* i_out = i_out_.data();
  float* q_out = q_out_.data();
  std::int32_t status = 0;
  if (p.body.enabled) {
    const step_timer timer(fine_step, "body I/Q");
    const auto& b = p.body;
    status = tsfilter_body_filter(body_state_.get(), i, q, i_out, q_out, b.iteration_count, b.boosting_coefficient,
                                  b.mestimator_type, b.spatial_sigma_y_intercept, b.spatial_sigma_slope,
                                  b.temporal_weight, b.mestimator_type, b.temporal_sigma);
  } else if (p.anisotropic.enabled) {
    const step_timer timer(fine_step, "anisotropic I/Q");
    const auto& a = p.anisotropic;
    // Slope and intercept share one weight, which therefore scales the whole line: slope 0.2 and
    // intercept 10 with weight 0.5 are passed as 0.1 and 5.
    status = tsfilter_anisotropic_diffusion_filter(
        anisotropic_state_.get(), i, q, i_out, q_out, a.spatial_iteration_count, a.temporal_iteration_count,
        a.spatial_sigma_slope * a.spatial_sigma_weight, a.spatial_sigma_y_intercept * a.spatial_sigma_weight,
        a.temporal_sigma_slope * a.temporal_sigma_weight, a.temporal_sigma_y_intercept * a.temporal_sigma_weight);
  } else if (p.epsilon.enabled) {
    const step_timer timer(fine_step, "epsilon I/Q");
    const auto& e = p.epsilon;
    status = tsfilter_epsilon_filter(
        epsilon_state_.get(), i, q, i_out, q_out, e.spatial_process, e.temporal_process, e.spatial_sigma_slope,
        e.spatial_sigma_y_intercept, e.temporal_sigma_slope, e.temporal_sigma_y_intercept, e.spatial_tap_size,
        e.spatial_k_factor_verylow, e.spatial_k_factor_low, e.spatial_k_factor_med, e.spatial_k_factor_high,
        e.spatial_verylow_threshold, e.spatial_low_threshold, e.spatial_med_threshold, e.temporal_tap_size,
        e.temporal_k_factor_verylow, e.temporal_k_factor_low, e.temporal_k_factor_med, e.temporal_k_factor_high,
        e.temporal_verylow_threshold, e.temporal_low_threshold, e.temporal_med_threshold, e.temporal_return_rate_enable,
        e.temporal_return_rate, e.spatial_gaussian_enable);
  } else if (p.median.enabled) {
    const step_timer timer(fine_step, "median I/Q");
    // The median's statuses are not looked at: it refuses only what the
    // engine never hands it.
    tsfilter_median_filter(context_.get(), i, i_out);
    tsfilter_median_filter(context_.get(), q, q_out);
  } else {
    return 0;
  }
  // The median branch leaves status at 0, so its output is taken here as well.
  if (status == 0) {
    i = i_out;
    q = q_out;
  }
  return status;
}

std::int32_t ts_filter::run_binning(const float* class_i, const float*& i, const float*& q) {
  const filter_preset_t& p = current_preset_;
  {
    const step_timer timer(fine_step, "binning I/Q");
    // After an I/Q filter, i and q already are i_out_ and q_out_, so bin_blocks gets the same
    // planes as input and output and has to work in place.
    const binning_plane_set planes{width_, height_, class_i, i, q, i_out_.data(), q_out_.data()};
    // Any failure of bin_blocks is reported as 4, the status filter also gives for views that do
    // not fit.
    if (bin_blocks(planes, p.binning.num_h, p.binning.num_v) != 0) return 4;
    i = i_out_.data();
    q = q_out_.data();
  }
  if (p.binning.temporal_filter_enabled) {
    const step_timer timer(coarse_step, "binning_temporal_filter I/Q");
    refresh_binning_temporal_state();
    // Started after the refresh, so a rebuild of the state counts in the outer timer but not in
    // this one.
    const step_timer total(coarse_step, "total");
    // Binning left every block uniform, so the filter reads each block's
    // input in place before writing it.
    filter_binning_temporal(binning_temporal_state_, i_out_.data(), q_out_.data(), width_, height_, p.binning.num_h,
                            p.binning.num_v, p.binning_confidence_scaling.scale_factor);
  }
  return 0;
}

void ts_filter::smooth_confidence() {
  const step_timer timer(fine_step, "recursive gaussian");
  const std::size_t count = width_ * height_;
  const float sigma = current_preset_.recursive_gaussian.spatial_sigma_confidence;
  const auto invalid = static_cast<float>(tsfilter_context_get_invalid_value(context_.get()));
  float* in = float_work_a_.data();
  float* out = confidence_.data();
  // The input is set aside because the result goes back into confidence_ and the loop at the end
  // still needs the old values.
  std::memcpy(in, out, count * sizeof(float));
  if (tsfilter_context_get_simd_enabled(context_.get()) != 0) {
    // i_work_ and q_work_ are scratch here, which destroys any I/Q left in them by sharpening. The
    // scalar version needs only the first.
    recursive_gaussian_sse(context_.get(), in, sigma, i_work_.data(), q_work_.data(), out, invalid);
  } else {
    recursive_gaussian_scalar(context_.get(), in, sigma, i_work_.data(), out, invalid);
  }
  in_bands([&](std::uint64_t first, std::uint64_t pixels) {
    for (std::uint64_t k = first; k < first + pixels; ++k) {
      // Confidences at or above the invalid value are markers and get their old value back. With
      // an invalid value of 32001, a 32002 that was smoothed to 31500 becomes 32002 again.
      if (in[k] >= invalid) out[k] = in[k];
    }
  });
}

void ts_filter::filter_confidence(image_view<std::uint16_t> depth, simd_form form) {
  const filter_preset_t& p = current_preset_;
  // Sharpening changes confidence_ in place before the limits below are applied, so it can decide
  // which pixels the filter rejects.
  if (p.confidence_sharpening.enabled && p.confidence_sharpening.use_as_post_process) {
    const step_timer timer(coarse_step, "confidence sharpening");
    const auto& group = p.confidence_sharpening;
    sharpen_confidence(
        confidence_.data(), depth.data, sharpening_state_,
        {group.kernel_size, group.min_confidence, group.max_confidence, group.strength, group.max_distance});
  }
  const step_timer timer(fine_step, "confidence filter");
  // Built once per frame and shared by the bands. The adaptive reflectance factors are members of
  // the engine, not part of the preset.
  const confidence_filter_parameters parameters = make_confidence_filter_parameters(
      p, adaptive_min_reflectance_factor_, adaptive_max_reflectance_factor_, invalid_value_);
  in_bands([&](std::uint64_t first, std::uint64_t pixels) {
    filter_by_confidence(depth.data + first, confidence_.data() + first, pixels, parameters, form);
  });
}

// Depth takes a round trip through float: float_work_a_ holds the input, float_work_b_ the
// smoothed result. The way back truncates, so 1499.9 becomes 1499.
void ts_filter::smooth_depth(std::uint16_t* depth) {
  const step_timer timer(fine_step, "recursive gaussian");
  const float sigma = current_preset_.recursive_gaussian.spatial_sigma_depth;
  const auto invalid = static_cast<float>(tsfilter_context_get_invalid_value(context_.get()));
  in_bands([&](std::uint64_t first, std::uint64_t pixels) {
    to_float(depth + first, float_work_a_.data() + first, pixels);
  });
  if (tsfilter_context_get_simd_enabled(context_.get()) != 0) {
    recursive_gaussian_sse(context_.get(), float_work_a_.data(), sigma, i_work_.data(), q_work_.data(),
                           float_work_b_.data(), invalid);
  } else {
    recursive_gaussian_scalar(context_.get(), float_work_a_.data(), sigma, i_work_.data(), float_work_b_.data(),
                              invalid);
  }
  in_bands([&](std::uint64_t first, std::uint64_t pixels) {
    to_u16(float_work_b_.data() + first, depth + first, pixels, 0.0f);
  });
}

void ts_filter::clean_regions(image_view<std::uint16_t> depth) {
  const filter_preset_t& p = current_preset_;
  {
    const step_timer timer(fine_step, "labelize");
    // The depth step that separates regions comes from the background noise group, even when only
    // saturation filling is enabled.
    labelize(labeling_state_, depth, p.labelization.max_components_ratio, p.bg_noise_removal.max_delta_depth,
             band_runner_);
  }
  if (p.normal_based_kill_flyings.enabled && p.saturation_filling.enabled) {
    const step_timer timer(fine_step, "normal based kill flying");
    // Taken after labelling and before pixels are marked as flying, so that
    // restore_saturated_contours has both the old and the new depths. The view is depth_work_
    // itself; another copy_to_depth_work before the restore would destroy it.
    const image_view<std::uint16_t> before = copy_to_depth_work(depth);
    normal_based_kill_flying(depth, ray_table_.data(), point_cloud_.data(),
                             {p.normal_based_kill_flyings.normal_max_angle, p.normal_based_kill_flyings.max_distance},
                             code(depth_code::flying_by_normal));
    restore_saturated_contours(contour_tracer_, labeling_state_, depth, before, code(depth_code::flying_by_normal));
  }
}

void ts_filter::fill_saturated_regions(image_view<std::uint16_t> depth) {
  const filter_preset_t& p = current_preset_;
  const auto& group = p.saturation_filling;
  const background_noise_settings noise{p.bg_noise_removal.max_distance_close, p.bg_noise_removal.max_pixel_count_close,
                                        p.bg_noise_removal.max_pixel_count_far};
  std::vector<component_record*> targets;
  {
    const step_timer timer(fine_step, "saturation filling");
    // Targets are collected before background noise is removed, and also when filling is off; in
    // that case the list is dropped at the early return below.
    targets = collect_saturation_fill_components(
        labeling_state_, {static_cast<std::uint8_t>(group.enabled), group.max_pixel_count}, noise, depth);
  }
  if (p.bg_noise_removal.enabled) {
    const step_timer timer(fine_step, "background noise removal");
    remove_background_noise(labeling_state_, depth, noise, code(depth_code::background_noise));
  }
  if (!group.enabled || targets.empty()) return;
  const step_timer timer(fine_step, "saturation filling");
  float* confidence = confidence_.data();
  const bool match = p.match_invalid_depth_with_null_confidence.enabled;
  // Confidence has to be filled before depth, because the loop finds the regions by the
  // fill_target codes that are still in the depth plane.
  if (group.enabled_on_confidence || match) {
    std::uint16_t* work = confidence_u16_work_.data();
    in_bands([&](std::uint64_t first, std::uint64_t pixels) {
      // The whole plane passes through 16 bits, not just the filled regions, so other pixels are
      // rounded too: 812.6 comes back as 813.
      to_u16(confidence + first, work + first, pixels, 0.5f);
      for (std::uint64_t k = first; k < first + pixels; ++k) {
        if (depth.data[k] == depth_code::fill_target) work[k] = depth_code::fill_target;
      }
    });
    line_fill(line_fill_state_, confidence_u16_work_.view(), group.confidence_low, group.confidence_high, 0);
    in_bands([&](std::uint64_t first, std::uint64_t pixels) { to_float(work + first, confidence + first, pixels); });
  }
  line_fill(line_fill_state_, depth, group.depth_low, group.depth_high, depth_code::saturated);
  // Pixels coded saturated after the fill get no confidence. When matching is on this is left out,
  // since match_invalid_depth later clears confidence for every depth from 32001 up, 32002
  // included.
  if (group.enabled_on_confidence && !match) {
    in_bands([&](std::uint64_t first, std::uint64_t pixels) {
      for (std::uint64_t k = first; k < first + pixels; ++k) {
        if (depth.data[k] == depth_code::saturated) confidence[k] = 0.0f;
      }
    });
  }
}

void ts_filter::fill_holes(image_view<std::uint16_t> depth, simd_form form) {
  const step_timer timer(fine_step, "hole filling");
  const filter_preset_t& p = current_preset_;
  const bool sse = form != simd_form::portable;
  const std::int32_t min_valid = p.holes_filling.min_valid_neighbors;
  // Confidence goes first, while the depth plane still shows where the holes are. It borrows
  // depth_work_ for its rounded input, which is free again by the time copy_to_depth_work fills it
  // for the depth pass.
  if (p.holes_filling.enabled_on_confidence || p.match_invalid_depth_with_null_confidence.enabled) {
    in_bands([&](std::uint64_t first, std::uint64_t pixels) {
      to_u16(confidence_.data() + first, depth_work_.data() + first, pixels, 0.5f);
    });
    fill_confidence_holes(depth, depth_work_.view(), confidence_u16_work_.view(), min_valid, invalid_value_, sse,
                          band_runner_);
    in_bands([&](std::uint64_t first, std::uint64_t pixels) {
      to_float(confidence_u16_work_.data() + first, confidence_.data() + first, pixels);
    });
  }
  fill_depth_holes(copy_to_depth_work(depth), depth, min_valid, invalid_value_, sse, band_runner_);
}

void ts_filter::run_post_median(image_view<std::uint16_t> depth, simd_form form) {
  const step_timer timer(fine_step, "post median depth");
  const bool sse = form != simd_form::portable;
  // Confidence gets the same median as depth only when the planes are to be matched afterwards.
  // The source is copied first, since the median reads neighbours while writing its output.
  if (current_preset_.match_invalid_depth_with_null_confidence.enabled) {
    std::memcpy(float_work_a_.data(), confidence_.data(), depth.count * sizeof(float));
    median_3x3(float_work_a_.view(), confidence_.view(), sse, band_runner_);
  }
  median_3x3(copy_to_depth_work(depth), depth, sse, band_runner_);
}

// Makes the planes agree in both directions: a pixel without depth loses its confidence, and a
// pixel without confidence loses its depth.
void ts_filter::match_invalid_depth(std::uint16_t* depth) {
  float* confidence = confidence_.data();
  in_bands([&](std::uint64_t first, std::uint64_t pixels) {
    for (std::uint64_t k = first; k < first + pixels; ++k) {
      if (depth[k] >= depth_code::invalid) confidence[k] = 0.0f;
    }
    for (std::uint64_t k = first; k < first + pixels; ++k) {
      // Only real depths are replaced, so a code keeps its reason. Depth 32030 with confidence 50
      // ends as 32030 and 0; depth 1500 with confidence 0 ends as 32001 and 0.
      if (confidence[k] == 0.0f && depth[k] < depth_code::invalid) depth[k] = depth_code::invalid;
    }
  });
}

}  // namespace tessera
