/*
 * Checks a result for enabled registers and cuts codes to the width of their field.
 */
#include "exposure/exposure_spec.h"

#include <algorithm>

bool ExposureSpec::HasEnabledRegister(const ExposureResult& result) const
{
    // The count is capped so that a larger registerCount cannot lead past the array.
    const auto count = std::min<std::uint32_t>(result.registerCount, kMaxRegisterEntries);
    return std::any_of(result.registers, result.registers + count,
                       [](const RegisterField& entry) { return entry.enabled != 0; });
}

std::uint32_t ExposureSpec::MakeRegisterValue(const RegisterField& field, std::uint32_t value,
                                              RegisterField* out) const
{
    // Shifting a 32-bit value by 32 is undefined, hence the separate case; length 8 gives 0xFF,
    // length 0 gives 0.
    const std::uint32_t mask = field.length >= 32 ? 0xFFFFFFFFu : (std::uint32_t{1} << field.length) - 1u;
    const std::uint32_t masked = value & mask;
    if (out != nullptr) {
        out->address = field.address;
        out->lsb = field.lsb;
        out->length = field.length;
        out->enabled = field.enabled;
        out->value = masked;
    }
    return masked;
}
