#include "panel/SensorRegisterLookup.h"

#include "RegisterTranslator/RegisterTranslator.h"
#include "regmodel/RegisterItem.h"

namespace {

bool HasPortionAt(const reg::IRegisterItem& item, std::uint32_t address, std::uint32_t lsb)
{
    for (std::size_t i = 0; i < item.GetAddressCount(); ++i) {
        const reg::IRegisterAddress* portion = item.GetAddress(i);
        if (portion->GetAddress() == address && portion->GetBitPosition() == lsb) return true;
    }
    return false;
}

}  // namespace

reg::IRegisterItem* FindSensorRegister(reg::CRegisterTranslator& translator, std::uint32_t address, std::uint32_t lsb)
{
    const std::uint32_t slots = translator.GetTableSize(reg::kInformationTable);
    for (std::uint32_t slot = 0; slot < slots; ++slot) {
        reg::IRegisterItem* found = translator.FindItem(reg::kInformationTable, address,
                                                        static_cast<std::uint8_t>(lsb), static_cast<std::int32_t>(slot));
        if (found != nullptr && HasPortionAt(*found, address, lsb)) return found;
    }
    return nullptr;
}

std::uint32_t FieldWidth(const reg::IRegisterItem& item)
{
    std::uint32_t width = 0;
    for (std::size_t i = 0; i < item.GetAddressCount(); ++i) width += item.GetAddress(i)->GetBitLength();
    return width;
}
