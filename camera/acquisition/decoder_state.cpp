// The decoders' process-wide state: one stream decodes at a time, but the
// control thread resets the state (start, stop, mode change) while the reading
// thread may still be decoding, so every access takes the one lock.
#include "acquisition/decoder_state.h"

#include <algorithm>
#include <climits>
#include <mutex>

#include <fmt/format.h>

#include "acquisition/embedded_data_decoders.h"
#include "acquisition/exposure_conversion.h"
#include "tessera/log_manager.h"

namespace tessera {
namespace {

constexpr std::uint32_t frame_counter_bits = 8;

class decoder_state {
public:
    std::uint64_t unwrap(std::uint64_t value, std::uint32_t bits)
    {
        const std::lock_guard lock(mutex_);
        return unwrap_locked(value, bits);
    }

    frame_number_step track(std::uint64_t raw_counter, std::uint32_t counts_per_frame)
    {
        const std::lock_guard lock(mutex_);
        frame_number_step step;
        step.frame_number = unwrap_locked(raw_counter, frame_counter_bits) / counts_per_frame;
        step.previous = previous_frame_number_;
        previous_frame_number_ = static_cast<std::int64_t>(step.frame_number);
        return step;
    }

    void reset()
    {
        const std::lock_guard lock(mutex_);
        last_raw_counter_ = 0;
        wrap_count_ = 0;
        previous_frame_number_ = -1;
    }

    // Runs `change` on the accumulator and returns a copy of the result.
    template <typename Change>
    meta_data_extension update_accumulator(Change&& change)
    {
        const std::lock_guard lock(mutex_);
        change(accumulator_);
        return accumulator_;
    }

private:
    std::uint64_t unwrap_locked(std::uint64_t value, std::uint32_t bits)
    {
        const std::uint64_t mask = bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
        const std::uint32_t raw = static_cast<std::uint32_t>(value);
        if (raw < last_raw_counter_) {
            ++wrap_count_;
        }
        last_raw_counter_ = raw;
        const std::uint64_t wraps = bits >= 64 ? 0 : std::uint64_t{wrap_count_} << bits;
        return wraps | (value & mask);
    }

    std::mutex mutex_;
    std::uint32_t last_raw_counter_ = 0;
    std::uint32_t wrap_count_ = 0;
    std::int64_t previous_frame_number_ = -1;
    meta_data_extension accumulator_;
};

decoder_state process_state;

}  // namespace

std::uint64_t unwrap_frame_counter(std::uint64_t value, std::uint32_t bits)
{
    return process_state.unwrap(value, bits);
}

frame_number_step track_frame_counter(std::uint64_t raw_counter, std::uint32_t counts_per_frame)
{
    return process_state.track(raw_counter, counts_per_frame);
}

bool reset_frame_id_tracking()
{
    process_state.reset();
    return true;
}

bool update_uframe_exposures(const std::vector<std::uint32_t>& exposure_uframes,
                             std::span<const component_exposure> components, std::uint32_t master_clock,
                             orla_meta_data& record)
{
    constexpr std::size_t components_per_uframe = 4;
    if (components.empty()) {
        return false;
    }
    for (std::size_t k = 0; k < components.size(); k += components_per_uframe) {
        if (components[k].uframe_id >= record.extra_data.exposure_of_uframe.size()) {
            log_error("*** METADATA: microframe id {} is out of range", components[k].uframe_id);
            return false;
        }
    }
    record.extra_data = process_state.update_accumulator([&](meta_data_extension& accumulator) {
        if (components.front().uframe_id == 0) {
            accumulator.exposure = INT_MAX;
            accumulator.exposure_of_uframe.fill(INT_MAX);
        }
        for (std::size_t k = 0; k < components.size(); k += components_per_uframe) {
            const component_exposure& component = components[k];
            if (!component.cycles) {
                continue;  // rows completed from component 0 carry no exposure of their own
            }
            const std::int32_t exposure = signed_cycles_to_microseconds(*component.cycles, master_clock);
            const bool specified = exposure_uframes.empty() ||
                std::find(exposure_uframes.begin(), exposure_uframes.end(), component.uframe_id) !=
                    exposure_uframes.end();
            if (specified) {
                if (accumulator.exposure != INT_MAX && accumulator.exposure != exposure) {
                    log_error("exposure is different between specified uframe {} <> {}", accumulator.exposure,
                              exposure);
                }
                accumulator.exposure = exposure;
            }
            accumulator.exposure_of_uframe[component.uframe_id] = exposure;
        }
        log_debug("meta_data.extra_data.exposure {}", accumulator.exposure);
        log_debug("meta_data.extra_data.exposure_of_uframe[ {} ]", fmt::join(accumulator.exposure_of_uframe, ", "));
    });
    return true;
}

}  // namespace tessera
