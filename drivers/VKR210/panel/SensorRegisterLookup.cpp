/*
 * Matches a sensor address and start bit to a register item, and narrows a wide item to one of its
 * address portions when a request covers less. FindSensorRegister supplies the item; FieldTarget
 * compares widths with FieldWidth and builds the narrow copy with FieldItem.
 */
#include "panel/SensorRegisterLookup.h"

#include "RegisterTranslator/RegisterTranslator.h"
#include "regmodel/RegisterItem.h"

namespace {

const reg::IRegisterAddress* PortionAt(const reg::IRegisterItem& item, std::uint32_t address, std::uint32_t lsb)
{
    for (std::size_t i = 0; i < item.GetAddressCount(); ++i) {
        const reg::IRegisterAddress* portion = item.GetAddress(i);
        if (portion->GetAddress() == address && portion->GetBitPosition() == lsb) return portion;
    }
    return nullptr;
}

}  // namespace

reg::IRegisterItem* FindSensorRegister(reg::CRegisterTranslator& translator, std::uint32_t address, std::uint32_t lsb)
{
    const std::uint32_t slots = translator.GetTableSize(reg::kInformationTable);
    for (std::uint32_t slot = 0; slot < slots; ++slot) {
        reg::IRegisterItem* found = translator.FindItem(reg::kInformationTable, address,
                                                        static_cast<std::uint8_t>(lsb), static_cast<std::int32_t>(slot));
        // FindItem gets only the low eight bits of lsb, so PortionAt compares the full value
        // again: an lsb of 256 cannot pass as 0.
        if (found != nullptr && PortionAt(*found, address, lsb) != nullptr) return found;
    }
    return nullptr;
}

std::uint32_t FieldWidth(const reg::IRegisterItem& item)
{
    std::uint32_t width = 0;
    for (std::size_t i = 0; i < item.GetAddressCount(); ++i) width += item.GetAddress(i)->GetBitLength();
    return width;
}

reg::CRegisterItem FieldItem(const reg::IRegisterItem& item, std::uint32_t address, std::uint32_t lsb)
{
    reg::CRegisterItem field(item);
    // The byte goes out as given, never through a voltage conversion of the whole register.
    field.SetKind(reg::kRegisterLine);
    field.ClearAddresses();
    // With no matching portion the copy is left without addresses.
    if (const reg::IRegisterAddress* portion = PortionAt(item, address, lsb)) field.AddAddress(*portion);
    return field;
}

reg::IRegisterItem* FieldTarget(reg::IRegisterItem& item, std::uint32_t address, std::uint32_t lsb, std::uint32_t width,
                                reg::CRegisterItem& field)
{
    // For an item of two 8-bit portions, width 16 returns the item itself and width 8 returns a
    // pointer to field, which the caller must keep alive.
    if (item.GetAddressCount() <= 1 || FieldWidth(item) == width) return &item;
    field = FieldItem(item, address, lsb);
    return &field;
}
