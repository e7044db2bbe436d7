/*
 * Holds one register record and answers the interface's getters straight from its public fields,
 * which the readers fill in directly. The set flags are needed because the defaults are valid
 * values too: an m_lsb of 0 may have been given or left out, and only m_set.lsb tells which.
 */
#pragma once

#include <cstdint>
#include <string>

#include "sextant/CRegDefFileIF.h"

// Access codes of a register record.
enum ERegAccess : uint32_t { eRegReadOnly = 0, eRegWriteOnly = 1, eRegReadWrite = 2, eRegNotConnected = 255 };

// One register record, held by value. The set flags say which fields were
// given; only those of the two addresses are visible through the interface.
class CRegFields : public CRegFieldsIF {
 public:
  uint32_t vfGetId() override { return m_id; }
  // The pointer belongs to the record's string and becomes invalid when that string is changed or
  // the record goes away.
  const char* vfGetName() override { return m_name.c_str(); }
  uint32_t vfGetInitialValue() override { return m_initialValue; }
  uint32_t vfGetAddress2Wire() override { return m_address2Wire; }
  uint32_t vfGetAddress3Wire() override { return m_address3Wire; }
  // Wire 0 is the 3-wire address and wire 1 the 2-wire address; any other number gives 0.
  uint32_t vfGetAddress(int wire) override { return wire == 0 ? m_address3Wire : wire == 1 ? m_address2Wire : 0; }
  uint8_t vfGetLsb() override { return m_lsb; }
  uint8_t vfGetLength() override { return m_length; }
  uint32_t vfGetRw() override { return m_access; }
  const char* vfGetDescription() override { return m_description.c_str(); }
  const char* vfGetFunction() override { return m_function.c_str(); }
  // Here every number other than 0 answers for the 2-wire address.
  bool vfIsHiAddress(int wire) override { return wire == 0 ? m_bigEndian3Wire : m_bigEndian2Wire; }
  bool vfHasAddress2Wire() override { return m_set.address2Wire; }
  bool vfHasAddress3Wire() override { return m_set.address3Wire; }

  struct SSetFlags {
    bool id = false;
    bool name = false;
    bool initialValue = false;
    bool address2Wire = false;
    bool address3Wire = false;
    bool lsb = false;
    bool length = false;
    bool access = false;
    bool description = false;
    bool function = false;
    bool bigEndian3Wire = false;
    bool bigEndian2Wire = false;
  };

  uint32_t m_id = 0;
  std::string m_name;
  uint32_t m_initialValue = 0;
  uint32_t m_address2Wire = 0;
  uint32_t m_address3Wire = 0;
  uint8_t m_lsb = 0;
  uint8_t m_length = 0;
  // Starts as not connected, the same code that an explicit NC gives; m_set.access tells the two
  // apart.
  uint32_t m_access = eRegNotConnected;
  std::string m_description;
  std::string m_function;
  bool m_bigEndian3Wire = false;
  bool m_bigEndian2Wire = false;
  SSetFlags m_set;
};
