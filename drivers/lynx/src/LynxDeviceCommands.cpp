/*
 * Lets an application read and write device registers through OpenNI2 device commands. invoke
 * picks the handler by command id, and the handler checks the parameter block before anything
 * reaches the board. It then holds the USB interface lock, calls SetI2CBusy for the slave and
 * moves the data one byte per I2C command at rising addresses. The first failed byte ends the
 * transfer with an error.
 */
#include "lynx/LynxDevice.h"
#include "lynx/USBModule.h"
#include "vocabulary/capture_ids.h"
#include "vocabulary/capture_records.h"

OniBool LynxDevice::isCommandSupported(int commandId)
{
    return commandId == REGISTER_READ || commandId == REGISTER_WRITE;
}

// Must accept the same ids as isCommandSupported; any other id is logged and refused.
OniStatus LynxDevice::invoke(int commandId, void* data, int dataSize)
{
    if (commandId == REGISTER_READ) return RegisterRead(data, dataSize);
    if (commandId == REGISTER_WRITE) return RegisterWrite(data, dataSize);
    m_services.errorLoggerAppend("LynxDevice: Unknown command: %d\n", commandId);
    return ONI_STATUS_NOT_SUPPORTED;
}

// Compares the full 32-bit slave address with the FPGA's; everything else is taken to be on the
// sensor bus.
std::uint16_t LynxDevice::BusOf(std::uint32_t slave) const
{
    return slave == m_usbModule->GetFpgaSlaveAddress() ? lynx::kFpgaBus : lynx::kSensorBus;
}

OniStatus LynxDevice::RegisterRead(void* data, int size)
{
    // The size is compared before the block is touched, so a caller with a different structure
    // layout is refused without its fields being read.
    if (size != static_cast<int>(sizeof(RegisterReadParam))) {
        DRIVER_ERROR(m_messages, "REGISTER_READ: Unexpected size: %d != %d\n", size,
                     static_cast<int>(sizeof(RegisterReadParam)));
        return ONI_STATUS_BAD_PARAMETER;
    }
    auto* param = static_cast<RegisterReadParam*>(data);
    if (param == nullptr) {
        DRIVER_ERROR(m_messages, "Data is NULL");
        return ONI_STATUS_BAD_PARAMETER;
    }
    if (param->slaveAddr > 0xFF) {
        DRIVER_ERROR(m_messages, "REGISTER_READ: slaveAddr size error: slaveAddr = 0x%x\n", param->slaveAddr);
        return ONI_STATUS_BAD_PARAMETER;
    }
    if (param->apbAddr > 0xFFFF) {
        DRIVER_ERROR(m_messages, "REGISTER_READ: apbAddr size error: apbAddr = 0x%x\n", param->apbAddr);
        return ONI_STATUS_BAD_PARAMETER;
    }
    // Bounds the loop below, which stores num bytes into param->data.
    if (param->num > kRegisterMaxBytes) {
        DRIVER_ERROR(m_messages, "REGISTER_READ: num size error: num = %d\n", static_cast<int>(param->num));
        return ONI_STATUS_BAD_PARAMETER;
    }
    // An empty read succeeds without taking the lock or sending a command, but only after the
    // address checks.
    if (param->num == 0) return ONI_STATUS_OK;
    const auto slave = static_cast<std::uint16_t>(param->slaveAddr);
    // The bus stays selected for the whole transfer: preview switches from
    // other threads select the FPGA.
    CUSBModule::InterfaceLock hold(*m_usbModule);
    m_usbModule->SetI2CBusy(slave, false);
    const std::uint16_t bus = BusOf(slave);
    for (std::uint32_t i = 0; i < param->num; ++i) {
        // Addresses wrap at 16 bits: start 0xFFFE with i = 3 reads 0x0001.
        const auto address = static_cast<std::uint16_t>((param->apbAddr + i) & 0xFFFF);
        if (!m_usbModule->I2CRead16(bus, slave, address, &param->data[i])) {
            DRIVER_ERROR(m_messages, "LynxDevice: Failed to ReadRegister: rc=%d\n", 1);
            // Bytes read before the failure are already in param->data; the rest keep what the
            // caller had there.
            return ONI_STATUS_ERROR;
        }
    }
    return ONI_STATUS_OK;
}

OniStatus LynxDevice::RegisterWrite(void* data, int size)
{
    if (size != static_cast<int>(sizeof(RegisterWriteParam))) {
        m_services.errorLoggerAppend("REGISTER_WRITE: Unexpected size: %d != %d\n", size,
                                     static_cast<int>(sizeof(RegisterWriteParam)));
        return ONI_STATUS_BAD_PARAMETER;
    }
    const auto* param = static_cast<const RegisterWriteParam*>(data);
    // A null data pointer is accepted when num is 0, since the loop then never reads it.
    if (param == nullptr || (param->data == nullptr && param->num > 0)) {
        DRIVER_ERROR(m_messages, "Data is NULL");
        return ONI_STATUS_BAD_PARAMETER;
    }
    if (param->slaveAddr >= 0xFF) {
        DRIVER_ERROR(m_messages, "REGISTER_WRITE: slaveAddr size error: slaveAddr = 0x%x\n", param->slaveAddr);
        return ONI_STATUS_BAD_PARAMETER;
    }
    if (param->apbAddr >= 0xFFFF) {
        DRIVER_ERROR(m_messages, "REGISTER_WRITE: apbAddr size error: apbAddr = 0x%x\n", param->apbAddr);
        return ONI_STATUS_BAD_PARAMETER;
    }
    const auto slave = static_cast<std::uint16_t>(param->slaveAddr);
    // The bus stays selected for the whole transfer: preview switches from
    // other threads select the FPGA.
    CUSBModule::InterfaceLock hold(*m_usbModule);
    m_usbModule->SetI2CBusy(slave, false);
    const std::uint16_t bus = BusOf(slave);
    for (std::uint32_t i = 0; i < param->num; ++i) {
        // The call needs a place for the echoed byte; its value is not compared, and only the
        // return value decides.
        std::uint8_t echo = 0;
        const auto address = static_cast<std::uint16_t>((param->apbAddr + i) & 0xFFFF);
        if (!m_usbModule->I2CWrite16(bus, slave, address, param->data[i], &echo)) {
            m_services.errorLoggerAppend("LynxDevice: Failed to WriteRegister: rc=%d\n", 1);
            // Bytes written before the failure stay in the registers; nothing is rolled back.
            return ONI_STATUS_ERROR;
        }
    }
    return ONI_STATUS_OK;
}
