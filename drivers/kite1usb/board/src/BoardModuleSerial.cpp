/*
 * Moves register and block data over I2C and SPI: through the USB module, as 0x65 records, or as
 * records to the serial bridge in the extension FPGA at 0x11. USB calls to slave 0x72 on a KITE-F1
 * pass through RouteSlave72, bridge calls through ExtTransfer. Each of these two changes a
 * selection that the rest of the board object shares, the DVI channel or the FPGA address, so both
 * keep the board lock while it is changed.
 */
#include <vector>

#include "BoardRecords.h"
#include "kite1usb/BoardModule.h"

namespace {

constexpr CBoardModule::u8 kF1SensorSlave = 0x72;
constexpr CBoardModule::u32 kSerialExtensionFpga = 0x11;
constexpr CBoardModule::u8 kBridgeI2C = 0x66;
constexpr CBoardModule::u8 kBridgeSPI = 0x67;
// Exclusive: 63 bytes is the longest burst, so the length never touches the 0x80 bit that marks
// the last record.
constexpr CBoardModule::u32 kBridgeBurstLimit = 64;
constexpr CBoardModule::u32 kControlTransferLimit = 60;

}  // namespace

bool CBoardModule::UsesSlave72Routing(u8 slave)
{
    return slave == kF1SensorSlave && GetBoardType() == kKiteF1;
}

// On a KITE-F1 the sensor at 0x72 sits behind each DVI channel: a read goes
// to the selected channel (channel 1 when all are selected), a write to the
// selected one or to all four; the DVI channel before is selected again
// afterwards, also when the request throws.
template <class Request>
auto CBoardModule::RouteSlave72(bool isRead, Request request) -> decltype(request())
{
    // Declared before reselect and so released after it: the old channel is selected again before
    // another thread can get in. The requests take the same lock once more, so it must allow
    // re-entry by the thread that owns it.
    CLocalCriticalSection2 hold(m_boardLock);
    const u32 remembered = m_currentDviChannel;
    struct Reselect
    {
        CBoardModule* board;
        u32 channel;
        ~Reselect() { board->FPGACmdSelDviChannel(channel); }
    } reselect{this, remembered};
    if (isRead || m_f1Channel != 0) {
        FPGACmdSelDviChannel(m_f1Channel == 0 ? 1 : m_f1Channel);
        return request();
    }
    decltype(request()) result{};
    // A failed write ends the loop: if channel 2 fails, channels 3 and 4 are not written and the
    // failing result is returned.
    for (u32 channel = 1; channel <= 4; ++channel) {
        FPGACmdSelDviChannel(channel);
        result = request();
        if (!result) break;
    }
    return result;
}

CBoardModule::u8 CBoardModule::I2CRead(u8 slave, u8 reg)
{
    // A byte result leaves no value to report a failure with, so reads throw where writes return
    // false.
    if (!m_usb) throw eUSBModuleI2CReadError;
    const auto read = [&] {
        CLocalCriticalSection2 hold(m_boardLock);
        return m_usb->I2CRead(slave, reg);
    };
    return UsesSlave72Routing(slave) ? RouteSlave72(true, read) : read();
}

CBoardModule::u8 CBoardModule::I2CRead16(u8 slave, u16 reg)
{
    if (!m_usb) throw eUSBModuleI2CReadError;
    const auto read = [&] {
        CLocalCriticalSection2 hold(m_boardLock);
        return m_usb->I2CRead16(slave, reg);
    };
    return UsesSlave72Routing(slave) ? RouteSlave72(true, read) : read();
}

bool CBoardModule::I2CWrite(u8 slave, u8 reg, u8 data)
{
    if (!m_usb) return false;
    const auto write = [&] {
        CLocalCriticalSection2 hold(m_boardLock);
        return m_usb->I2CWrite(slave, reg, data);
    };
    return UsesSlave72Routing(slave) ? RouteSlave72(false, write) : write();
}

bool CBoardModule::I2CWrite16(u8 slave, u16 reg, u8 data)
{
    if (!m_usb) return false;
    const auto write = [&] {
        CLocalCriticalSection2 hold(m_boardLock);
        return m_usb->I2CWrite16(slave, reg, data);
    };
    return UsesSlave72Routing(slave) ? RouteSlave72(false, write) : write();
}

bool CBoardModule::I2CControl(u8 slave, u32 length, u32 replyLength, const u8* source, u8* destination)
{
    if (!m_usb) return false;
    const auto transfer = [&] {
        CLocalCriticalSection2 hold(m_boardLock);
        return m_usb->I2CControl(slave, length, replyLength, source, destination);
    };
    // A transfer with a reply counts as a read and runs once, so destination is filled from one
    // channel. Without a reply the same source is repeated on all four channels when none is
    // singled out.
    return UsesSlave72Routing(slave) ? RouteSlave72(replyLength > 0, transfer) : transfer();
}

bool CBoardModule::SPIControl(u32 length, u32 replyLength, const u8* source, u8* destination)
{
    if (!m_usb) return false;
    CLocalCriticalSection2 hold(m_boardLock);
    return m_usb->SPIControl(length, replyLength, source, destination);
}

bool CBoardModule::I2CTransfer(u8 slave, const u8* source, u32 length)
{
    // Lengths 1 to 60 pass; 0 and 61 are refused before the USB module is reached.
    if (length < 1 || length > kControlTransferLimit) return false;
    return I2CControl(slave, length, 0, source, nullptr);
}

bool CBoardModule::SPITransfer(const u8* source, u32 length)
{
    if (length < 1 || length > kControlTransferLimit) return false;
    return SPIControl(length, 0, source, nullptr);
}

bool CBoardModule::FPGACmdSPIWrite(u8 a, u8 b, u8 c, u8 d)
{
    return FPGACmdSendWait(Rec(0x65, ReverseBits(a), ReverseBits(b), ReverseBits(c), ReverseBits(d)));
}

bool CBoardModule::FPGACmdSPIRead(u8* out, u8 a, u8 b, u8 c)
{
    // Where the gate does not apply, the result is true and out is not written.
    if (!Applies(Gate::Trio)) return true;
    return FPGACmdSendFetch(0x65, 0x6B, ReverseBits(a), ReverseBits(b), ReverseBits(c), out);
}

// The records at the extension FPGA (0x11), under the board lock from the
// address switch to the restore; a failed record still restores the address.
bool CBoardModule::ExtTransfer(const std::vector<FpgaCommandRecord>& records)
{
    CLocalCriticalSection2 hold(m_boardLock);
    const u32 remembered = m_currentFpgaAddr;
    if (remembered != kSerialExtensionFpga) {
        m_currentFpgaAddr = kSerialExtensionFpga;
        if (!SendRecord(Rec(0x38, kSerialExtensionFpga))) return false;
    }
    bool ok = true;
    for (const auto& record : records) {
        ok = SendRecord(record);
        if (!ok) break;
    }
    // Kept apart from the return because ok && RestoreFpgaAddr(remembered) would skip the restore
    // after a failed record.
    const bool restored = RestoreFpgaAddr(remembered);
    return ok && restored;
}

bool CBoardModule::FPGACmdExtSend(u8 command, u8 p0, u8 p1, u8 p2, u8 p3)
{
    return ExtTransfer({Rec(command, p0, p1, p2, p3)});
}

bool CBoardModule::FPGACmdExtSendB(u8 command, u8 p0, u8 p1, u8 p2, u8 p3)
{
    return FPGACmdExtSend(command, p0, p1, p2, p3);
}

// n bytes as ceil(n / 3) records of three; control n, the last n | 0x80.
bool CBoardModule::FPGACmdExtSendBurst(u8 command, const u8* data, u32 length)
{
    // A null pointer passes only with length 0, which makes no burst records, so at most the
    // address switch and its restore are sent.
    if (length >= kBridgeBurstLimit || (length > 0 && data == nullptr)) return false;
    std::vector<FpgaCommandRecord> records;
    for (u32 first = 0; first < length; first += 3) {
        u8 bytes[3] = {};
        for (u32 i = 0; i < 3 && first + i < length; ++i) bytes[i] = data[first + i];
        // The control holds the total length, not what is left. Four bytes give control 0x04 with
        // three bytes and then, as 3 + 3 >= 4, control 0x84 with one byte and two zeros.
        const u32 control = first + 3 >= length ? (length | 0x80) : length;
        records.push_back(Rec(command, control, bytes[0], bytes[1], bytes[2]));
    }
    return ExtTransfer(records);
}

bool CBoardModule::FPGACmdOC_I2CWriteBurst(u8 slave, const u8* data, u32 length)
{
    // The slave byte goes in front, so 62 data bytes fill the 63 that a burst may hold.
    if (length > 62 || (length > 0 && data == nullptr)) return false;
    std::vector<u8> bytes{slave};
    bytes.insert(bytes.end(), data, data + length);
    return FPGACmdExtSendBurst(kBridgeI2C, bytes.data(), length + 1);
}

bool CBoardModule::FPGACmdOC_I2CWrite(u8 slave, u16 reg, u8 data)
{
    // The register goes high byte first: 0x3007 is sent as 0x30, 0x07.
    const u8 bytes[4] = {slave, static_cast<u8>(reg >> 8), static_cast<u8>(reg), data};
    return FPGACmdExtSendBurst(kBridgeI2C, bytes, 4);
}

bool CBoardModule::FPGACmdOC_I2CWrite8(u8 slave, u8 reg, u8 data)
{
    // Slave, register and data fit one record, so the control is 3 | 0x80.
    return ExtTransfer({Rec(kBridgeI2C, 0x83, slave, reg, data)});
}

bool CBoardModule::FPGACmdOC_SPIWriteBurst(const u8* data, u32 length)
{
    return FPGACmdExtSendBurst(kBridgeSPI, data, length);
}

bool CBoardModule::FPGACmdOC_SPIWrite(u8 chipId, u16 address, u8 data)
{
    // Without a chip id three bytes remain and fit one record; with it the four bytes need two.
    // Rec cuts address to its low byte.
    if (chipId == 0) return ExtTransfer({Rec(kBridgeSPI, 0x83, address >> 8, address, data)});
    const u8 bytes[4] = {chipId, static_cast<u8>(address >> 8), static_cast<u8>(address), data};
    return FPGACmdExtSendBurst(kBridgeSPI, bytes, 4);
}

bool CBoardModule::FPGACmdOC_SPIWrite8(u8 chipId, u8 a, u8 b)
{
    // Two bytes count, hence 2 | 0x80; the last 0 is padding.
    if (chipId == 0) return ExtTransfer({Rec(kBridgeSPI, 0x82, a, b, 0)});
    return ExtTransfer({Rec(kBridgeSPI, 0x83, chipId, a, b)});
}
