/*
 * Turns the column data of one line into a register record whose address, LSB and byte order come
 * from the line's parts.
 */
#include "regdef/PSCRegFields.h"

void PSCRegFields::FillRecord() {
  // Shifting a 32-bit value by 32 is undefined, so widths from 32 up keep the value whole; 0x1F in
  // 4 bits becomes 0xF.
  maskedValue = totalBits >= 32 ? value : totalBits == 0 ? 0u : value & ((1u << totalBits) - 1u);

  m_id = lineNumber;
  m_name = name;
  m_description = name;
  m_function = comment;
  m_initialValue = maskedValue;
  m_length = totalBits;
  m_access = eRegReadWrite;
  m_lsb = parts[0].lsb;

  // Parts written high address first describe a big-endian register, which
  // starts at its lowest address.
  uint32_t address = parts[0].address;
  const bool bigEndian = parts[1].bits != 0 && parts[0].address >= parts[1].address;
  if (bigEndian) {
    for (const SPart& part : parts) {
      if (part.bits != 0 && part.address < address) address = part.address;
    }
  }
  m_address2Wire = m_address3Wire = address;
  m_bigEndian2Wire = m_bigEndian3Wire = bigEndian;
  m_set = {true, true, true, true, true, true, true, true, true, true, true, true};
}
