/*
 * Carries one data-type code through a fixed sequence: code check, crop windows, port control,
 * interface mode, a settling wait and the transfer bit. The code is first split into its fields,
 * and these choose both the crop mode and the interface method to run. Values set earlier by other
 * macro commands are fetched from the registry at the moment they are needed. The sequence stops
 * at the first failure, which is recorded on the call, and commands already sent to the board are
 * not undone.
 */
#include "ComDataTypeStep.h"

#include <algorithm>
#include <chrono>
#include <iterator>

#include "CropCommands.h"
#include "kite1usb/BoardModuleIF.h"
#include "kite1usb/DialogInput.h"
#include "kite1usb/FpgaCommandRecord.h"
#include "kite1usb/SensorRegDataTable.h"
#include "tq/clock.h"

namespace kite_macro {

namespace {

// Codes the boards outside the KITE2 family accept.
constexpr std::uint32_t kOlderBoardCodes[] = {0x1100, 0x1200, 0x1204, 0x2105, 0x3100, 0x3102,
                                              0x3104, 0x3105, 0x4100, 0x4200, 0x4400};
constexpr std::uint32_t kOlderBoards = 4;  // board feature: outside the KITE2 family
constexpr std::uint32_t kKite2Family = 3;
constexpr std::uint32_t kMainGroup = 1;
constexpr auto kSettleTime = std::chrono::milliseconds(100);
constexpr std::uint32_t kSmiaTransferBit = 0;
constexpr std::uint32_t kTransferBit = 65535;

}  // namespace

ComDataTypeStep::ComDataTypeStep(const KiteComTargets& targets, const CMacroCategoryBase& registry,
                                 CMacroPropertyIF* call, std::string commandName)
    : m_targets(targets), m_registry(registry), m_call(call), m_commandName(std::move(commandName))
{
}

bool ComDataTypeStep::Apply(std::uint32_t code, std::uint8_t controlFlag, std::uint32_t argument)
{
    // Kept in a member because the interface methods read it when they build their mode records.
    m_controlFlag = controlFlag;
    if (!IsCodeAccepted(code)) return Refuse(ArgumentOutOfRange(m_commandName, argument));
    const DataTypeFields& f = kDataTypeFields;
    // The values are listed in the member order of Decoded, and all of them have the same type, so
    // a swapped pair would still compile.
    const Decoded decoded{f.interface.Of(code), f.lanes.Of(code),      f.bit2.Of(code),          f.bit1.Of(code),
                          f.bit0.Of(code),      f.mipiOption.Of(code), f.avFormatOption.Of(code)};
    // Crop goes first, so a refusal there leaves the port control and the interface mode as they
    // were.
    if (!SendCrop(decoded)) return false;
    if (!Board(m_targets.board->FPGACmdApplyPortControl())) return false;
    if (!RunInterface(decoded)) return false;
    // Success is recorded ahead of the last board call; if SetTransferBit fails, Board records the
    // hardware error and the step returns false.
    SucceedResult(*m_call);
    tq::clock::sleep_for(kSettleTime);
    const std::uint32_t transferBit = decoded.interface == kSmia ? kSmiaTransferBit : kTransferBit;
    return Board(m_targets.board->SetTransferBit(transferBit));
}

bool ComDataTypeStep::IsCodeAccepted(std::uint32_t code)
{
    // The list binds only boards that report the older-board feature. On other boards each code
    // passes here, and an unknown interface is caught later by RunInterface.
    return !m_targets.board->IsSupported(kOlderBoards) ||
           std::find(std::begin(kOlderBoardCodes), std::end(kOlderBoardCodes), code) != std::end(kOlderBoardCodes);
}

std::optional<std::uint32_t> ComDataTypeStep::CropMode(const Decoded& code) const
{
    switch (code.interface) {
        case kLvdsOrAvcis:
            // Bit 2 splits this interface code in two, as in RunInterface: set means LVDS with
            // crop mode 0, clear means AVCIS with crop mode 5.
            return code.bit2 != 0 ? 0 : 5;
        case kSmia:
            return 1;
        case kParallel:
            return 2;
        case kMipi:
            return 4;
        // AV format and SLVS-EC codes end up here. They are refused only when window A is set,
        // since SendCrop asks for a mode in that case alone.
        default:
            return std::nullopt;
    }
}

bool ComDataTypeStep::SendCrop(const Decoded& code)
{
    const auto* crop = FindCommand<CMacroCategoryCmdCrop_Area>(m_registry, "crop", "area");
    if (crop == nullptr) return true;
    if (const KiteCropWindow& a = crop->GetWindowA(); a.IsSet()) {
        const auto mode = CropMode(code);
        if (!mode) return Refuse("Internal Error.");
        const auto width = BitWidth();
        // BitWidth has already recorded the reason, so a second Refuse is not needed.
        if (!width) return false;
        // Without an HBUSB30 extension board in use the main board crops.
        const bool extInUse =
            m_targets.boardSelection != nullptr && !m_targets.boardSelection->GetCurrentDevicePath().empty();
        CBoardModuleIF* target = extInUse ? m_targets.extBoard : m_targets.board;
        // Position and size become zero-based first and last coordinates, both inclusive: x = 101
        // and w = 640 give 100 and 739.
        if (!Board(target->FPGACmdCrop(static_cast<std::uint16_t>(a.x - 1), static_cast<std::uint16_t>(a.y - 1),
                                       static_cast<std::uint16_t>(a.x + a.w - 2),
                                       static_cast<std::uint16_t>(a.y + a.h - 2), *mode,
                                       static_cast<std::uint8_t>(*width)))) {
            return false;
        }
    }
    const KiteCropWindow& b = crop->GetWindowB();
    // Window B always goes to the main board. A board without this feature skips it silently and
    // the step carries on.
    if (!b.IsSet() || !m_targets.board->IsSupported(kMainGroup)) return true;
    return Board(m_targets.board->FPGACmdCropB(static_cast<std::uint16_t>(b.x - 1), static_cast<std::uint16_t>(b.y - 1),
                                               static_cast<std::uint16_t>(b.x + b.w - 2),
                                               static_cast<std::uint16_t>(b.y + b.h - 2)));
}

bool ComDataTypeStep::RunInterface(const Decoded& code)
{
    switch (code.interface) {
        case kLvdsOrAvcis:
            return code.bit2 != 0 ? Lvds(code) : Avcis(code);
        case kSmia:
            return Smia(code);
        case kParallel:
            return Parallel(code);
        case kMipi:
            return Mipi(code);
        case kAvFormat:
            return AvFormat(code);
        case kSlvsec:
            return Slvsec(code);
        default:
            return Refuse("Internal Error.");
    }
}

bool ComDataTypeStep::IsFamily() const
{
    return m_targets.board->IsSupported(kKite2Family);
}

bool ComDataTypeStep::ExtBoardIsHbusb30() const
{
    return m_targets.extBoard != nullptr && m_targets.extBoard->GetBoardType() == kHbusb30;
}

std::uint8_t ComDataTypeStep::Slave() const
{
    return m_targets.dataTable->GetSlaveAddress();
}

// An empty result means the error is already on the call, so callers just return false. Width 0
// cannot be mistaken for it.
std::optional<std::uint32_t> ComDataTypeStep::BitWidth()
{
    const auto* bitWidth = Parameter<CMacroCategoryCmdCom_BitWidth>("bit_width");
    if (bitWidth == nullptr) return std::nullopt;
    return bitWidth->GetBitWidth();
}

bool ComDataTypeStep::Board(bool ok)
{
    // Refuse runs only when ok is false, so chained calls record the first failure and send
    // nothing further.
    return ok || Refuse(kHwAccessError);
}

bool ComDataTypeStep::Refuse(const std::string& text)
{
    return FailResult(*m_call, text);
}

}  // namespace kite_macro
