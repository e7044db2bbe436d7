#include "UsbModuleLog.h"
#include "lynx/USBModule.h"

namespace {

// The messages an accessor adds to those of the transfer that failed.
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

}  // namespace

bool CUSBModule::FpgaRead(std::uint16_t address, std::uint8_t* data)
{
    const auto slave = GetFpgaSlaveAddress();
    if (!SetI2CBusy(slave, false)) return Failed(kFpgaRead.busy);
    return I2CRead16(lynx::kFpgaBus, slave, address, data) || Failed(kFpgaRead.transfer);
}

bool CUSBModule::FpgaWrite(std::uint16_t address, std::uint8_t data)
{
    const auto slave = GetFpgaSlaveAddress();
    if (!SetI2CBusy(slave, false)) return Failed(kFpgaWrite.busy);
    std::uint8_t echo = 0;
    return I2CWrite16(lynx::kFpgaBus, slave, address, data, &echo) || Failed(kFpgaWrite.transfer);
}

bool CUSBModule::SensorRead(std::uint16_t address, std::uint8_t* data)
{
    const auto slave = GetSensorSlaveAddress();
    if (!SetI2CBusy(slave, false)) return Failed(kSensorRead.busy);
    return I2CRead16(lynx::kSensorBus, slave, address, data) || Failed(kSensorRead.transfer);
}

bool CUSBModule::SensorWrite(std::uint16_t address, std::uint8_t data)
{
    const auto slave = GetSensorSlaveAddress();
    if (!SetI2CBusy(slave, false)) return Failed(kSensorWrite.busy);
    std::uint8_t echo = 0;
    return I2CWrite16(lynx::kSensorBus, slave, address, data, &echo) || Failed(kSensorWrite.transfer);
}
