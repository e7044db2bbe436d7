#pragma once

#include <cstddef>
#include <cstdint>

#include "regmodel/RegisterItem.h"
#include "winlayer/CString.h"

namespace reg {

// Sum of the bit lengths of all portions.
std::uint32_t TotalBitLength(const IRegisterItem& item);

// True for items that are no registers, for 32 bits or more, and otherwise
// when `value` has no bit above the total bit length.
bool ValueFits(const IRegisterItem& item, std::uint32_t value);

// The byte that portion `index` sends: the portion's bits of `value`, taken
// from the least significant bits upwards in list order, placed at its bit
// position. Unvalidated portions never shift by 32 or more: such a shift
// gives 0, a length of 8 or more takes the whole byte and a position of 8 or
// more puts nothing into it.
std::uint8_t ExtractPortion(const IRegisterItem& item, std::uint32_t value, std::size_t index);

// The bits of the byte register that a portion occupies, with the same
// guards as ExtractPortion.
std::uint8_t FieldMask(const IRegisterAddress& portion);

// "a*b+c": c + floor(a * b + 0.5), a and b read as C-locale decimals, c as an
// unsigned decimal (0 without "+"). Non-finite results and results of
// magnitude 2^63 or more give 0; otherwise the low 32 bits.
std::uint32_t EvaluateProductText(const char* text);

// Reads a value text (letters h, s, u, w, r set attributes) into the item
// with SetValue. What is left after the letters must be wholly a number in
// the text's base, an optional "-" first, or empty (0); false otherwise,
// with the value left alone. A signed text with "-" whose value fits the
// item's bit fields as a signed number reads modulo 2^(total bits): the
// item's fields must be added first.
bool ParseValueText(IRegisterItem& item, const char* text);

// The value text of a definition file line; empty for items that are no
// registers. A signed value is first cut to its total bit length, so "-1s"
// is saved as "-1s".
CString FormatValueText(const IRegisterItem& item);

}  // namespace reg
