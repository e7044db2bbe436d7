#pragma once

#include <cstdint>

#include "regmodel/RegisterItem.h"

namespace reg {
class CRegisterTranslator;
}  // namespace reg

// Finds sensor registers in the loaded register information, as the input
// panel and the sensor register command both look them up.

// The first item, searching the information slots in order, one of whose
// fields starts exactly at `address` and `lsb`; null when none.
reg::IRegisterItem* FindSensorRegister(reg::CRegisterTranslator& translator, std::uint32_t address, std::uint32_t lsb);
// The bit count of all the item's fields together.
std::uint32_t FieldWidth(const reg::IRegisterItem& item);
// The item's field that starts at `address` and `lsb` as a plain register of
// its own, with the item's attributes and slave: what a request for that one
// byte of a wider register (the low or the high byte of a 16-bit frame
// length, say) writes or reads, leaving the register's other bytes as they are.
reg::CRegisterItem FieldItem(const reg::IRegisterItem& item, std::uint32_t address, std::uint32_t lsb);
// What a read or write of `width` bits at `address` and `lsb` reaches: the
// item when the request covers all its fields, else that one field, made in
// `field`.
reg::IRegisterItem* FieldTarget(reg::IRegisterItem& item, std::uint32_t address, std::uint32_t lsb, std::uint32_t width,
                                reg::CRegisterItem& field);
