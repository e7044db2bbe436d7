#pragma once

#include <cstdint>
#include <string>

#include "regdef/CRegFields.h"

// The column data of one line of the column format.
struct STRUCT_CMOSDEFINEDATA {
  enum : uint8_t { eSigned = 0x80, eHexadecimal = 0x10, eWrite = 0x02, eRead = 0x01 };
  static constexpr int kMaxParts = 32;

  struct SPart {
    uint32_t address = 0;
    uint8_t lsb = 0;
    uint8_t bits = 0;
  };

  uint32_t lineNumber = 0;
  std::string name;
  uint8_t flags = 0;
  uint8_t totalBits = 0;
  uint32_t value = 0;
  uint32_t maskedValue = 0;
  SPart parts[kMaxParts];
  std::string comment;
};

// The working record of one line: the column data, and the record filled
// from it.
class PSCRegFields : public CRegFields, public STRUCT_CMOSDEFINEDATA {
 public:
  // Masks the value to the total bit count and fills the record part.
  void FillRecord();
};
