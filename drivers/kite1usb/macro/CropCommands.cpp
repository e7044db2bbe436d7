/*
 * Checks the four or five arguments of crop.area and keeps them as one of two windows inside the
 * command object. Nothing goes to the board from here. The chosen window is overwritten only after
 * the last check, so a refused call leaves both as they were.
 */
#include "CropCommands.h"

#include "KiteCommandLookup.h"
#include "KiteMacroCommon.h"

using namespace kite_macro;

namespace {

constexpr std::int64_t kLastPosition = 0xFFFF;

// The argument indexes of a window's origin and size, per axis.
struct Axis
{
    std::uint32_t origin;
    std::uint32_t size;
};
constexpr Axis kAxes[] = {{0, 2}, {1, 3}};

}  // namespace

CMacroCategoryCmdCrop_Area::CMacroCategoryCmdCrop_Area() : KiteCommand("crop", "area", false, false) {}

bool CMacroCategoryCmdCrop_Area::vfRun(CMacroPropertyIF* call)
{
    std::int32_t v[5] = {};
    const auto count = ArgCount(*call, 4, 5);
    if (!count || !ReadPresentIntArgs(*call, *count, {kAnyValue, kAnyValue, kAnyValue, kAnyValue, kAnyValue}, v) ||
        !call->vfCheckNoAssignedValue(false)) {
        return false;
    }
    const std::string name = CommandName(*this);
    for (std::uint32_t i = 0; i < 4; ++i) {
        if (v[i] <= 0) return FailResult(*call, ArgumentOutOfRange(name, i));
    }
    // The board takes first and last positions 0-based in 16 bits.
    for (const Axis& axis : kAxes) {
        // Widened to 64 bits so that adding two large 32-bit arguments cannot overflow. With x =
        // 65536 and w = 1, first and last are both 65535 and pass; w = 2 makes last 65536, and the
        // message names argument 2.
        const std::int64_t first = std::int64_t{v[axis.origin]} - 1;
        const std::int64_t last = first + v[axis.size] - 1;
        if (first > kLastPosition) return FailResult(*call, ArgumentOutOfRange(name, axis.origin));
        if (last > kLastPosition) return FailResult(*call, ArgumentOutOfRange(name, axis.size));
    }
    KiteCropWindow& window = *count == 5 && v[4] != 0 ? m_windowB : m_windowA;
    window = {static_cast<std::uint32_t>(v[0]), static_cast<std::uint32_t>(v[1]), static_cast<std::uint32_t>(v[2]),
              static_cast<std::uint32_t>(v[3])};
    return SucceedResult(*call);
}
