// Slot 5 of the dual-frequency processor: the shared blockage detector over
// the last frame's output and the post-filter's unfiltered snapshots.

#include "processing/dual_frequency_processor.h"
#include "ts_filter.h"

namespace tessera {

std::int32_t dual_frequency_processor::detect_blockage(const configuration_data_t& configuration,
                                                       const orla_meta_data& meta) {
  const bool has_depth = output_ && (output_->planes[processor_output_t::depth_float].data != nullptr ||
                                     output_->planes[processor_output_t::depth_int16].data != nullptr);
  // Without a post-filter there are no unfiltered snapshots to judge the
  // view by.
  const bool has_snapshots = post_filter_ && post_filter_->unfiltered_depth().data != nullptr &&
                             post_filter_->unfiltered_confidence().data != nullptr;
  if (!has_depth || !has_snapshots ||
      !validate_detect_blk_parameters(configuration.detect_blk_parameters, configuration.region_of_interest)) {
    blockage_binned_ = 0;
    return 0;
  }
  const plane_placement& placement = blockage_binned_ != 0 ? binned_placement_ : output_placement_;
  return tessera::detect_blockage(post_filter_.get(), configuration, meta, *output_, placement, blockage_state_,
                                  blockage_counter_);
}

}  // namespace tessera
