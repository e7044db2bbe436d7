/*
 * Runs the power macros: a call's arguments are checked, its rail code is turned into the board's
 * rail number, and the matching FPGA command is sent. Timings are handled apart from this: their
 * macro only records them in its own command object, without touching the board. A switch on an AV
 * board looks that object up and sends the four timings of the wanted direction ahead of the power
 * command, so a macro has to record them before it switches. Other boards are switched without
 * using the timings.
 */
#include "PowerCommands.h"

#include "KiteCommandLookup.h"
#include "KiteMacroCommon.h"
#include "kite1usb/BoardModuleIF.h"

using namespace kite_macro;

namespace {

// Rail codes of the macros: the rail power.switch names to the board (0 all)
// and the name of the timing rail (rail - 1).
struct RailCode
{
    std::int32_t code;
    std::uint32_t rail;
    const char* name;
};
// The order matters: KitePowerTimings::Send takes the name of timing rail n from entry n + 1, so
// the all-rails entry must stay first and the others must follow in rail order. Code 16, for
// example, gives rail 4, which is timing rail 3.
constexpr RailCode kRailCodes[] = {{0, 0, "VALL"}, {1, 1, "V1"}, {2, 2, "V2"}, {3, 3, "V3"}, {16, 4, "VIO"}};
constexpr std::uint32_t kTimingRails = 4;

// The two directions of the timing table: off (0) and on (1).
struct TimingDirection
{
    const char* word;
    bool (CBoardModuleIF::*send)(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t);
};
constexpr TimingDirection kTimingDirections[] = {{"off", &CBoardModuleIF::FPGACmdPowerOffTiming},
                                                 {"on", &CBoardModuleIF::FPGACmdPowerOnTiming}};

constexpr std::uint32_t kAvBoardInterface = 5;
constexpr std::size_t kRtlVersionLength = 5;
constexpr std::uint8_t kAllRailsOn = 31;
constexpr std::uint8_t kAllRailsOff = 16;

const RailCode* FindRail(std::int32_t code)
{
    for (const RailCode& rail : kRailCodes) {
        if (rail.code == code) return &rail;
    }
    return nullptr;
}

}  // namespace

void KitePowerTimings::Set(std::uint32_t direction, std::uint32_t rail, std::uint8_t timing)
{
    // Neither index is checked here; the caller keeps direction to 0 or 1 and rail to 0 to 3. VIO
    // in the on direction lands at 1 * 4 + 3 = 7, the last of the eight slots.
    m_timing[direction * kTimingRails + rail] = timing;
    // A separate flag is needed because 0 is a valid timing and can't mark a slot as unset.
    m_set[direction * kTimingRails + rail] = true;
}

bool KitePowerTimings::Send(CBoardModuleIF* board, std::uint32_t direction, std::string& missing) const
{
    const std::uint32_t first = direction * kTimingRails;
    std::string names;
    for (std::uint32_t rail = 0; rail < kTimingRails; ++rail) {
        // With only V1 and V3 recorded, names becomes "V2,VIO,"; the last comma stays in the
        // message.
        if (!m_set[first + rail]) names += std::string(kRailCodes[rail + 1].name) + ",";
    }
    if (!names.empty()) {
        missing = std::string("Didn't set the timing before power ") + kTimingDirections[direction].word + ". (" +
                  names + ")\n";
        return false;
    }
    const auto* t = &m_timing[first];
    // A false from here is a failed board command and leaves `missing` untouched, which is how it
    // differs from a missing timing.
    return (board->*kTimingDirections[direction].send)(t[0], t[1], t[2], t[3]);
}

CMacroCategoryCmdPower_Level::CMacroCategoryCmdPower_Level() : KiteCommand("power", "level", false, true) {}

bool CMacroCategoryCmdPower_Level::vfRun(CMacroPropertyIF* call)
{
    return FailResult(*call, "power.level() command is not supported now.");
}

CMacroCategoryCmdPower_Switch::CMacroCategoryCmdPower_Switch(CBoardModuleIF* board)
    : KiteCommand("power", "switch", false, true), m_board(board)
{
}

bool CMacroCategoryCmdPower_Switch::vfRun(CMacroPropertyIF* call)
{
    std::int32_t code = 0;
    std::int32_t on = 0;
    if (!ArgCount(*call, 1, 1) || !ReadIntArg(*call, 0, kAnyValue, code) || !call->vfGetAssignedInt(0, 1, &on))
        return false;
    const RailCode* rail = FindRail(code);
    if (rail == nullptr) return FailResult(*call, "power.switch() argument error. (argument is invalid value.)");
    std::string version;
    std::uint32_t interfaceCode = 0;
    m_board->FPGACmdGetRTLVer(version, &interfaceCode);
    // Without a whole version the board's kind is unknown: nothing is switched.
    if (version.size() != kRtlVersionLength) return FailResult(*call, kHwAccessErrorRead);
    if (interfaceCode == kAvBoardInterface) return SwitchAvBoard(call, rail->rail, on);
    // Rail 0 can't go through the single-rail command: all rails have a command of their own that
    // takes one value for the whole set.
    const bool ok = rail->rail == 0 ? m_board->FPGACmdPowerSwitchAll(on != 0 ? kAllRailsOn : kAllRailsOff)
                                    : m_board->FPGACmdPowerSwitch(rail->rail, static_cast<std::uint32_t>(on));
    return FinishResult(*call, ok, kHwAccessError);
}

bool CMacroCategoryCmdPower_Switch::SwitchAvBoard(CMacroPropertyIF* call, std::uint32_t rail, std::int32_t on)
{
    if (rail != 0) return FailResult(*call, "power.switch() argument error. (AV-KITE support only VALL.)");
    // No power.timing command means no timing recorded.
    const auto* timing = FindCommand<CMacroCategoryCmdPower_Timing>(*this, "power", "timing");
    const KitePowerTimings timings = timing != nullptr ? timing->GetTimings() : KitePowerTimings{};
    std::string text;
    // The timings go out first, and a missing one or a failed send returns before the power
    // command. After a failed send the text is still empty, so the message holds just the hardware
    // part.
    if (!timings.Send(m_board, on != 0 ? 1 : 0, text))
        return FailResult(*call, text + "\nHW Access Error(power timing)");
    return FinishResult(*call, m_board->FPGACmdAvPowerSwitch(static_cast<std::uint32_t>(on)), kHwAccessError);
}

CMacroCategoryCmdPower_Timing::CMacroCategoryCmdPower_Timing() : KiteCommand("power", "timing", false, true) {}

bool CMacroCategoryCmdPower_Timing::vfRun(CMacroPropertyIF* call)
{
    std::int32_t v[2] = {};
    std::int32_t timing = 0;
    if (!ArgCount(*call, 2, 2) || !ReadIntArgs(*call, {kAnyValue, {0, 1}}, v) ||
        !call->vfGetAssignedInt(0, 255, &timing))
        return false;
    const RailCode* rail = FindRail(v[0]);
    // Timings exist per rail, so code 0 is refused; its rail 0 would make rail - 1 wrap round to a
    // huge index in Set.
    if (rail == nullptr || rail->rail == 0) {
        return FailResult(*call, "power.timing() argument error. (argument is invalid value.)");
    }
    m_timings.Set(static_cast<std::uint32_t>(v[1]), rail->rail - 1, static_cast<std::uint8_t>(timing));
    return SucceedResult(*call);
}
