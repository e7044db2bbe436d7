#pragma once

#include "lynx/BitField.h"

class CUSBModule;

// The byte registers of the board's two I2C targets.
namespace lynx {

ByteRegisters SensorRegisters(CUSBModule& usbModule);
ByteRegisters FpgaRegisters(CUSBModule& usbModule);

}  // namespace lynx
