#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

#include "ComCommands.h"
#include "DataTypeCode.h"
#include "KiteCommandLookup.h"
#include "KiteMacroCommon.h"

namespace kite_macro {

// Applies one data-type code to the board: the code check of the older
// boards, the crop windows, the port control, the interface's own mode
// records and the transfer bit. Every failure is recorded on the call with
// the result false.
class ComDataTypeStep
{
public:
    // `registry` is the command whose registry holds the parameter commands;
    // `commandName` names the running command in argument messages.
    ComDataTypeStep(const KiteComTargets& targets, const CMacroCategoryBase& registry, CMacroPropertyIF* call,
                    std::string commandName);

    // `argument`: the index of the code among the call's arguments.
    bool Apply(std::uint32_t code, std::uint8_t controlFlag, std::uint32_t argument);

private:
    struct Decoded
    {
        std::uint32_t interface;
        std::uint32_t lanes;
        std::uint32_t bit2;
        std::uint32_t bit1;
        std::uint32_t bit0;
        std::uint32_t mipiOption;
        std::uint32_t avFormatOption;
    };

    bool IsCodeAccepted(std::uint32_t code);
    bool SendCrop(const Decoded& code);
    std::optional<std::uint32_t> CropMode(const Decoded& code) const;
    bool RunInterface(const Decoded& code);
    bool Mipi(const Decoded& code);
    bool Avcis(const Decoded& code);
    bool Lvds(const Decoded& code);
    bool Smia(const Decoded& code);
    bool Parallel(const Decoded& code);
    bool AvFormat(const Decoded& code);
    bool Slvsec(const Decoded& code);

    // The board kinds of the KITE2 family (KITE2 to KITE3, HBUSB30, MeridianCam).
    bool IsFamily() const;
    bool ExtBoardIsHbusb30() const;
    std::uint8_t Slave() const;
    // A parameter command of the registry; records the internal error when missing.
    template <class T>
    const T* Parameter(const char* property);
    std::optional<std::uint32_t> BitWidth();
    // The board's answer: false records the hardware error.
    bool Board(bool ok);
    bool Refuse(const std::string& text);

    KiteComTargets m_targets;
    const CMacroCategoryBase& m_registry;
    CMacroPropertyIF* m_call;
    std::string m_commandName;
    std::uint8_t m_controlFlag = 0;
};

template <class T>
const T* ComDataTypeStep::Parameter(const char* property)
{
    const T* found = FindCommand<T>(m_registry, "com", property);
    if (found == nullptr) {
        Refuse("internal error : failed to get address com." + std::string(property) + " object in com_config().");
    }
    return found;
}

// True when `value` is one of `allowed`.
inline bool OneOf(std::uint32_t value, std::initializer_list<std::uint32_t> allowed)
{
    for (std::uint32_t candidate : allowed) {
        if (candidate == value) return true;
    }
    return false;
}

}  // namespace kite_macro
