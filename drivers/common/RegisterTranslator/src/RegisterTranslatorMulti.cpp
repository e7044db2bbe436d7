// Multi-channel definitions: information slots moved to a channel's upper
// address bits and found by name.
#include <cstring>

#include "RegisterTranslator/RegisterTranslator.h"

namespace reg {

// Fills an existing slot and marks it loaded; a slot past the end is refused rather than added.
// Loading a slot again overwrites these fields.
bool CRegisterTranslator::LoadMultiInfo(std::uint32_t slot, std::uint32_t channelMask, std::uint32_t mode,
                                        const char* name, std::uint32_t number, std::uint8_t multiChannel)
{
    if (slot >= m_information.size()) return false;
    MultiInformation& info = m_information[slot].m_info;
    info.slotNumber = slot;
    info.channelMask = channelMask;
    info.mode = mode;
    info.name = CString(name);
    info.number = number;
    info.multiChannel = multiChannel;
    info.loaded = 1;
    return true;
}

bool CRegisterTranslator::SetCombination(std::int32_t /*role*/, std::uint32_t /*channel*/, std::uint32_t /*mode*/,
                                         const char* /*targetName*/, const char* /*secondName*/)
{
    return true;
}

// Moves all portions of a definition to new upper address bits. It can be repeated with another
// value, because only the low 16 bits of the old address are kept.
bool CRegisterTranslator::SetHighAddress(std::uint16_t high, std::uint8_t table, std::int32_t slot)
{
    CRegisterItemList* list = Slot(table, slot);
    if (list == nullptr) return false;
    AddressIndex& index = Indexes(table)[static_cast<std::size_t>(slot)];
    // The index is built from full addresses, so the old entries no longer apply once the upper
    // bits change. It is emptied here and refilled portion by portion.
    index.clear();
    for (std::size_t k = 0; k < list->GetCount(); ++k) {
        IRegisterItem* item = list->GetAt(k);
        for (std::size_t j = 0; j < item->GetAddressCount(); ++j) {
            IRegisterAddress* portion = item->GetAddress(j);
            // With high 0x0012, a portion at 0x00345678 moves to 0x00125678.
            const std::uint32_t address = (std::uint32_t{high} << 16) + (portion->GetAddress() & 0xFFFF);
            portion->SetAddress(address);
            IndexPortion(index, address, portion->GetBitPosition(), static_cast<std::int32_t>(k));
        }
    }
    return true;
}

// Name and number must both match, and a null name is compared as an empty one. A failed search
// returns the number of slots, which is no valid index, so callers have to compare the result with
// that.
std::int32_t CRegisterTranslator::FindInfoSlot(std::uint8_t /*ignored*/, const char* name, std::uint32_t number)
{
    const std::size_t count = m_information.size();
    // Slots below the first named one are the callers' per kind and channel.
    const std::size_t firstNamed = m_transport->GetVariant().firstNamedSlot;
    // With no named slots at all the result is 0, not the slot count.
    if (count <= firstNamed) return 0;
    for (std::size_t i = firstNamed; i < count; ++i) {
        const MultiInformation& info = m_information[i].m_info;
        if (std::strcmp(info.name.GetString(), name ? name : "") == 0 && info.number == number) {
            return static_cast<std::int32_t>(i);
        }
    }
    return static_cast<std::int32_t>(count);
}

}  // namespace reg
