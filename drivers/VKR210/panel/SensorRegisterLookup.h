#pragma once

#include <cstdint>

namespace reg {
class CRegisterTranslator;
class IRegisterItem;
}  // namespace reg

// Finds sensor registers in the loaded register information, as the input
// panel and the sensor register command both look them up.

// The first item, searching the information slots in order, one of whose
// fields starts exactly at `address` and `lsb`; null when none.
reg::IRegisterItem* FindSensorRegister(reg::CRegisterTranslator& translator, std::uint32_t address, std::uint32_t lsb);
// The bit count of all the item's fields together.
std::uint32_t FieldWidth(const reg::IRegisterItem& item);
