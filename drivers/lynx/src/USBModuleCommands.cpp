/*
 * Sends command packets to the board over a pair of pipes and reads a reply to each packet that
 * went out. RunCommand and GetFirmwareVer go through ExchangeCommand, which holds an open
 * reference and the interface lock from the write to the end of the read, so two threads cannot
 * take each other's replies. The I2C calls are thin layers over RunCommand. The lock is taken
 * again in nested calls on the same thread, so it has to be re-entrant.
 */
#include "UsbModuleLog.h"
#include "lynx/USBModule.h"

using namespace tq::win32;

namespace {

// The values SetI2CBusy sends with the sensor selected.
constexpr std::uint16_t kSensorBusyValueA = 100;
constexpr std::uint16_t kSensorBusyValueB = 1000;
constexpr std::uint16_t kModeFpga = 1;
constexpr std::uint16_t kModeSensor = 2;

}  // namespace

bool CUSBModule::SetPipeTimeout(std::uint8_t pipe)
{
    ULONG timeout = lynx::kPipeTimeoutMs;
    return WinUsb_SetPipePolicy(m_winUsbHandle, pipe, PIPE_TRANSFER_TIMEOUT, sizeof timeout, &timeout);
}

bool CUSBModule::SendCommand(const LynxCommandPacket& packet, bool quiet)
{
    InterfaceLock hold(*this);
    // WinUsb_WritePipe takes a pointer to non-const bytes, so a copy is sent and the caller's
    // packet stays const.
    auto bytes = packet.bytes;
    ULONG written = 0;
    const bool sent =
        SetPipeTimeout(lynx::kCommandOutPipe) &&
        WinUsb_WritePipe(m_winUsbHandle, lynx::kCommandOutPipe, bytes.data(), bytes.size(), &written, nullptr) &&
        written == bytes.size();
    if (!sent && !quiet) xnLogError(kLynxUsbMask, "USB Control error.");
    return sent;
}

// A reply shorter than a whole packet is a failed read.
bool CUSBModule::ReadReply(LynxCommandReply& reply)
{
    ULONG read = 0;
    return SetPipeTimeout(lynx::kCommandInPipe) &&
           WinUsb_ReadPipe(m_winUsbHandle, lynx::kCommandInPipe, reply.bytes.data(), reply.bytes.size(), &read,
                           nullptr) &&
           read == reply.bytes.size();
}

void CUSBModule::ResetCommandPipes(bool quiet)
{
    ResetPipe(lynx::kCommandOutPipe, quiet);
    ResetPipe(lynx::kCommandInPipe, quiet);
}

bool CUSBModule::ExchangeCommand(const LynxCommandPacket& packet, bool quiet, LynxCommandReply& reply)
{
    if (!AddOpenRef()) return false;
    InterfaceLock hold(*this);
    const char* failure = nullptr;
    if (!SendCommand(packet, quiet)) {
        failure = "[ERROR] OUT Transfer";
    } else if (!ReadReply(reply)) {
        failure = "[ERROR] IN Transfer";
    }
    if (failure != nullptr) {
        if (!quiet) xnLogError(kLynxUsbMask, "%s", failure);
        // Has to come before ReleaseOpenRef: ResetPipe takes a reference of its own, so with ours
        // still held the count goes 1, 2, 1 and the handles are not closed and opened again
        // between the two resets.
        ResetCommandPipes(quiet);
    }
    ReleaseOpenRef();
    return failure == nullptr;
}

bool CUSBModule::RunCommand(const LynxCommandPacket& packet, std::uint8_t* result)
{
    LynxCommandReply reply;
    if (!ExchangeCommand(packet, false, reply)) return false;
    // The exchange can succeed while the board reports an error in the reply, so the status is
    // checked apart, and result is left untouched on failure.
    if (!reply.Succeeded()) {
        xnLogError(kLynxUsbMask, "[ERROR] Receive Status Error : 0x%x", reply.Detail());
        return false;
    }
    if (result != nullptr) *result = reply.Result();
    return true;
}

bool CUSBModule::I2CRead16(std::uint16_t bus, std::uint16_t slave, std::uint16_t address, std::uint8_t* data)
{
    return RunCommand(LynxCommandPacket::I2CRead16(bus, slave, address), data);
}

bool CUSBModule::I2CWrite16(std::uint16_t bus, std::uint16_t slave, std::uint16_t address, std::uint8_t data,
                            std::uint8_t* echo)
{
    return RunCommand(LynxCommandPacket::I2CWrite16(bus, slave, address, data), echo);
}

// The selected target is remembered only once the board took the packet; a
// failed exchange forgets it, so the next access selects again.
bool CUSBModule::SetI2CBusy(std::uint16_t slave, bool force)
{
    InterfaceLock hold(*this);
    const bool fpga = slave == m_fpgaSlaveAddress;
    const std::uint16_t mode = fpga ? kModeFpga : kModeSensor;
    // A run of accesses to one target sends the select packet once: after a sensor access the mode
    // is 2, so a second one returns here, while an FPGA access sends a packet. The 0 stored after
    // a failure matches neither mode.
    if (mode == m_i2cBusMode && !force) return true;
    const auto packet = fpga ? LynxCommandPacket::SetI2CBusy(0, 0, 0)
                             : LynxCommandPacket::SetI2CBusy(m_sensorBusSelect, kSensorBusyValueA, kSensorBusyValueB);
    const bool selected = RunCommand(packet, nullptr);
    m_i2cBusMode = selected ? mode : 0;
    return selected;
}

bool CUSBModule::SetI2CSetting(std::uint16_t slave)
{
    return RunCommand(LynxCommandPacket::SetI2CSetting(slave), nullptr);
}

bool CUSBModule::GetFirmwareVer(std::uint8_t* version, bool quiet)
{
    xnLogInfo(kLynxUsbMask, "Get FW version Start");
    if (!AddOpenRef()) {
        xnLogError(kLynxUsbMask, "Device Open Error");
        return false;
    }
    const auto packet = LynxCommandPacket::GetFirmwareVer();
    LynxCommandReply reply;
    bool ok = false;
    {
        InterfaceLock hold(*this);
        xnLogInfo(kLynxUsbMask, "[I2C-SEND] EP%02X:%02X%02X%02X", m_outPipeId, packet.bytes[0], packet.bytes[1],
                  packet.bytes[2]);
        // The reference taken above spans the exchange, so the release inside ExchangeCommand
        // leaves the count at 1 or more and the closing to the ReleaseOpenRef below.
        ok = ExchangeCommand(packet, quiet, reply);
    }
    if (ok && !reply.Succeeded()) {
        if (!quiet) xnLogError(kLynxUsbMask, "Error status = 0x%02X", reply.Detail());
        ok = false;
    }
    if (ok) {
        if (version != nullptr) *version = reply.Result();
        xnLogInfo(kLynxUsbMask, "Get FW version : OK");
    }
    ReleaseOpenRef();
    return ok;
}
