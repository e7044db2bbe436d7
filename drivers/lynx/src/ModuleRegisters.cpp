/*
 * Adapts the module's sensor and FPGA byte accesses to one ByteRegisters shape, so that callers
 * can work on either. The callables hold the module by reference, so it must outlive them.
 */
#include "lynx/ModuleRegisters.h"

#include "lynx/USBModule.h"

namespace lynx {

ByteRegisters SensorRegisters(CUSBModule& usbModule)
{
    return {[&usbModule](std::uint16_t address, std::uint8_t* data) { return usbModule.SensorRead(address, data); },
            [&usbModule](std::uint16_t address, std::uint8_t data) { return usbModule.SensorWrite(address, data); }};
}

ByteRegisters FpgaRegisters(CUSBModule& usbModule)
{
    return {[&usbModule](std::uint16_t address, std::uint8_t* data) { return usbModule.FpgaRead(address, data); },
            [&usbModule](std::uint16_t address, std::uint8_t data) { return usbModule.FpgaWrite(address, data); }};
}

}  // namespace lynx
