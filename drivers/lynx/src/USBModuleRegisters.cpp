/*
 * Reads and writes single registers of the FPGA and the sensor over I2C. The four accessors share
 * one path: Access takes the interface lock, has SetI2CBusy select the target and then runs the
 * transfer passed in, which differs by bus and direction. A failure in either step logs the
 * accessor's own message and returns false.
 */
#include "UsbModuleLog.h"
#include "lynx/USBModule.h"

namespace {

// The messages an accessor adds to those of the exchange that failed.
struct AccessorMessages
{
    const char* busy;
    const char* transfer;
};

constexpr AccessorMessages kFpgaRead{"[ERROR] FpgaRead() SetI2CBusy Error", "[ERROR] FpgaRead() I2CRead16 Error"};
constexpr AccessorMessages kFpgaWrite{"[ERROR] FpgaWrite() SetI2CBusy Error", "[ERROR] FpgaWrite() I2CWrite16 Error"};
constexpr AccessorMessages kSensorRead{"[ERROR] SensorRead() SetI2CBusy Error", "[ERROR] SensorRead() I2CRead16 Error"};
constexpr AccessorMessages kSensorWrite{"[ERROR] SensorWrite() SetI2CBusy Error",
                                        "[ERROR] SensorWrite() I2CWrite16 Error"};

bool Failed(const char* message)
{
    xnLogError(kLynxUsbMask, "%s", message);
    return false;
}

// Selects the slave's target, then runs the single-byte transfer; another
// thread's access cannot select its own target in between.
template <class Transfer>
bool Access(CUSBModule& usb, std::uint16_t slave, const AccessorMessages& messages, Transfer transfer)
{
    const CUSBModule::InterfaceLock hold(usb);
    // Without force the select packet is skipped when the same target is already selected, so
    // repeated accesses cost one exchange each.
    if (!usb.SetI2CBusy(slave, false)) return Failed(messages.busy);
    // The message is logged only when the transfer fails, since || stops at true; Failed then
    // supplies the false.
    return transfer(slave) || Failed(messages.transfer);
}

}  // namespace

bool CUSBModule::FpgaRead(std::uint16_t address, std::uint8_t* data)
{
    return Access(*this, GetFpgaSlaveAddress(), kFpgaRead,
                  [&](std::uint16_t slave) { return I2CRead16(lynx::kFpgaBus, slave, address, data); });
}

bool CUSBModule::FpgaWrite(std::uint16_t address, std::uint8_t data)
{
    // Takes the result byte of the reply; it is not passed on, and success rests on the exchange
    // and its status.
    std::uint8_t echo = 0;
    return Access(*this, GetFpgaSlaveAddress(), kFpgaWrite,
                  [&](std::uint16_t slave) { return I2CWrite16(lynx::kFpgaBus, slave, address, data, &echo); });
}

bool CUSBModule::SensorRead(std::uint16_t address, std::uint8_t* data)
{
    return Access(*this, GetSensorSlaveAddress(), kSensorRead,
                  [&](std::uint16_t slave) { return I2CRead16(lynx::kSensorBus, slave, address, data); });
}

bool CUSBModule::SensorWrite(std::uint16_t address, std::uint8_t data)
{
    std::uint8_t echo = 0;
    return Access(*this, GetSensorSlaveAddress(), kSensorWrite,
                  [&](std::uint16_t slave) { return I2CWrite16(lynx::kSensorBus, slave, address, data, &echo); });
}
