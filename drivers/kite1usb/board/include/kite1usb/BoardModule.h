/*
 * Declares the board module behind CBoardModuleIF, which sends board operations as FPGA records
 * over a USB transport it owns. A gate limits a command to certain board kinds and a route picks
 * its channels; Command takes both with the record list, and SendRoute, SendRecord and Broadcast
 * are narrower steps for one record. The selected FPGA address and channel exist on the board and
 * as members here, so the two have to change together. One recursive lock covers
 * select-then-record sequences, while a few settings are atomic and can be read without it.
 */
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kite1usb/BoardCapability.h"
#include "kite1usb/BoardLocks.h"
#include "kite1usb/BoardModuleIF.h"
#include "kite1usb/FpgaCommandRecord.h"
#include "kite1usb/USBModule.h"

// The board module of one KITE board on its own transport. Each record is
// followed by the command wait; broadcasts and every select-then-record
// sequence hold the (recursive) board lock throughout, so records of other
// threads never land between a selection and its record.
class CBoardModule : public CBoardModuleIF
{
public:
    CBoardModule();
    ~CBoardModule() override;
    // The module owns its transport and capability object through unique_ptr and holds a mutex and
    // atomics, so a copy would have no meaning. Deleting the copies also leaves the class without
    // implicit moves, which keeps plain pointers to the module valid for its whole life.
    CBoardModule(const CBoardModule&) = delete;
    CBoardModule& operator=(const CBoardModule&) = delete;

    // MeridianCam control
    bool FPGACmdCamSetTarget(u8 target) override;
    bool FPGACmdCamCtrl01() override;
    bool FPGACmdCamCtrl02() override;
    bool FPGACmdCamCtrl10() override;
    bool FPGACmdCamCtrl20() override;
    bool FPGACmdCamSetDateTime(u32 year, u32 month, u32 day, u32 hour, u32 minute, u32 second) override;

    // Identification
    u32 FPGACmdGetBoardType() override;
    u32 DetectBoardType() override;
    // `text` gets the version text, or the empty default text on failure.
    bool FPGACmdGetRTLVer(std::string& text, u32* interfaceCode) override;

    bool FPGACmdSetDviChannelMode(u8 mode) override;
    bool FPGACmdSelDviChannel(u32 channel) override;
    bool FPGACmdWriteFpgaAddr(u8 address) override;
    bool FPGACmdSetFpgaAddr(u32 channel) override;

    // Ports, output options and interface modes
    bool FPGACmdSetPortControl(u8 control0, u8 control1, u8 control2, u8 control3) override;
    bool SetPortFlags(u8 flag0, u8 flag1, u8 flag2, u8 flag4) override;
    bool SetPortFlagByte(const u8* flags) override;
    // Takes no arguments, so the values it applies have to come from what the module holds, such
    // as m_portControl and m_portFlags. Set those before calling it.
    bool FPGACmdApplyPortControl() override;
    bool FPGACmdSelect3E(u32 value) override;
    bool FPGACmdSelect3F(u32 value) override;
    bool FPGACmdSelectLegacyOutput(u32 value) override;
    bool FPGACmdSetOutputOptions(u8 option2, u8 option3, u8 option4) override;
    bool FPGACmdModeChangeExtClock(u8 value) override;
    bool FPGACmdModeChangeDviStop(u8 value) override;
    bool FPGACmdSetF1OutputOption(u8 value) override;
    bool FPGACmdModeLVDS(u8 slave, u32 flagA, u32 flagB, u32 syncType, u32 bitWidth, u32 channelMode) override;
    bool FPGACmdModeSMIA(u8 slave, u32 flagA, u32 flagB) override;
    bool FPGACmdModePara(u8 slave, u8 syncPosition, u32 flag1, u32 flag2, u32 flag3, u32 flag4, u32 flag5, u32 lvdsCmos,
                         u32 inputClock, u32 subSync, u32 bitWidth) override;
    bool FPGACmdModePLVDS() override;
    bool FPGACmdModeMIPI(u8 slave, u32 lanes, u32 flagA, u32 bitWidth, u32 phaseControl, u32 flagB) override;
    bool FPGACmdModeAVFormat(u8 slave, u32 lanes, u32 subSync, u32 bitWidth, u32 flagA, u32 flagB) override;
    bool FPGACmdModeSLVSEC(u32 modeFlag, u32 bitWidth, u32 subSync, u32 lanes, u8 slave) override;
    bool FPGACmdSlvsecOption1(u32 value) override;
    bool FPGACmdSlvsecOption2(u32 value) override;
    bool FPGACmdSlvsecOption3(u32 value) override;
    bool FPGACmdSlvsecOption4(u32 value) override;
    bool FPGACmdSlvsecOption5(u32 value) override;
    bool FPGACmdSlvsecOption6(u32 value) override;

    // Crop
    bool FPGACmdCropB(u16 startColumn, u16 startLine, u16 endColumn, u16 endLine) override;
    bool FPGACmdCrop(u16 startColumn, u16 startLine, u16 endColumn, u16 endLine, u32 packingMode, u8 bitWidth) override;

    // Clock, power and reset
    bool FPGACmdParam50(u16 value, u8 x) override;
    bool FPGACmdParam51(u32 value, u8 x) override;
    bool FPGACmdF1Param58(u32 k1, u32 k2, u32 k3, u32 k4, u32 k5, u32 k6, u32 k7, u32 k8) override;
    bool FPGACmdF1Param59(u32 value) override;
    bool FPGACmdSensorReset(u32 lineFlag, u32 secondFlag) override;
    bool FPGACmdLegacyParam61(u32 value) override;
    bool FPGACmdClock(u8 selector) override;
    bool FPGACmdClockEx(u8 value, u8 field, u32 flag, u8 byte) override;
    bool FPGACmdPowerSwitch(u32 rail, u32 on) override;
    bool FPGACmdPowerSwitchAll(u8 mask) override;
    bool FPGACmdPowerRailTiming(u32 rail, u8 value) override;
    bool FPGACmdPowerMode(u32 flag) override;
    bool FPGACmdSPIWrite(u8 a, u8 b, u8 c, u8 d) override;
    bool FPGACmdModeCommit(u32 flagA, u32 flagB) override;
    bool FPGACmdSDRAMReset() override;
    bool FPGACmdSPIRead(u8* out, u8 a, u8 b, u8 c) override;
    bool FPGACmdResetSwitch(u8 line, u8 value) override;

    // Timing units 0x70..0x72 and parameters 0x74..0x76
    bool FPGACmdUnit0Range(u16 a, u16 b, u8 sel) override;
    bool FPGACmdUnit0Sub05(u8 x, u8 y, u8 sel) override;
    bool FPGACmdUnit0Sub06(u8 sel) override;
    bool FPGACmdUnit0Sub20(u8 x, u8 sel) override;
    bool FPGACmdUnit0Sub28(u8 x, u8 sel) override;
    bool FPGACmdUnit0SubF0(u16 value, u8 sel) override;
    bool FPGACmdUnit1Quad(u16 a, u16 b, u16 c, u16 d, u8 sel) override;
    bool FPGACmdUnit1Sub05(u8 x, u8 y, u8 sel) override;
    bool FPGACmdUnit1Sub20(u8 x, u8 sel) override;
    bool FPGACmdUnit1SubF0(u16 value, u8 sel) override;
    bool FPGACmdUnit2Quad(u16 a, u16 b, u16 c, u16 d, u8 sel) override;
    bool FPGACmdUnit2Sub05(u8 x, u8 y, u8 sel) override;
    bool FPGACmdUnit2Sub20(u8 x, u8 sel) override;
    bool FPGACmdUnit2SubF0(u16 value, u8 sel) override;
    bool FPGACmdParam74Quad(u8 a, u8 b, u8 c, u8 d) override;
    bool FPGACmdParam74(u8 a, u8 b, u8 c) override;
    bool FPGACmdF1Param74(u8 a, u8 b, u8 c, u8 d, u8 e, u8 f) override;
    bool FPGACmdParam74Word(u8 a, u16 value, u8 c) override;
    bool FPGACmdParam74Alt(u8 a, u8 b, u8 c) override;
    bool FPGACmdParam75(u32 f1, u32 f2, u32 f3, u32 x, u32 f5, u32 f6, u32 k1, u32 k2, u32 k3, u32 k4, u32 s1, u32 s2,
                        u32 s3, u32 s4) override;
    bool FPGACmdParam76(u32 f1, u32 f2) override;
    bool FPGACmdLegacyControl(u32 value) override;

    // Capture and frame size
    u32 FPGACmdGetDataSize() override;
    bool FPGACmdCaptureControl(u8 code) override;
    bool FPGACmdGetImageSize(u32* width, u32* height) override;
    bool FPGACmdGetFPGAVer(std::string& text, u8* extra1, u8* extra2) override;
    bool FPGACmdSetModeChange(u32 value) override;
    bool FPGACmdSetBulkWriteSize(u32 size) override;
    bool FPGACmdSetBulkParam8D(u32 value) override;

    // Parameter commands 0x90..0xC7
    bool FPGACmdPllClockCtrl(u32 a, u32 b, u32 c, u32 d, u32 e, u32 f) override;
    bool FPGACmdAvfmtDataPhase(u8 a, u8 b, u8 c, u8 d, u8 e, u8 f, u8 g, u8 h) override;
    bool FPGACmdParam91(u8 a, u8 b, u8 c, u8 d) override;
    bool FPGACmdParam93(u16 value) override;
    u32 FPGACmdGetValue94() override;
    u32 FPGACmdGetValue95() override;
    bool FPGACmdParam98(u32 f1, u32 f2, u32 f3) override;
    bool FPGACmdParam99(u32 f) override;
    bool FPGACmdParam9A(u16 value, u8 x) override;
    u8 FPGACmdGetParam9A() override;
    bool FPGACmdParam9B(u8 x, u8 y) override;
    u8 FPGACmdGetParam9B() override;
    bool FPGACmdParam9C(u8 x, u8 y) override;
    bool FPGACmdSetFlagsA0(u32 f1, u32 f2, u32 f3, u32 f4, u32 f5) override;
    bool FPGACmdGetFlagsA0(u32* f1, u32* f2, u32* f3, u32* f4, u32* f5) override;
    bool FPGACmdParamA4(u8 x, u16 value) override;
    bool FPGACmdParamA5(u32 value) override;
    bool FPGACmdParamA6(u32 value) override;
    bool FPGACmdGetValueA7(u32* value) override;
    bool FPGACmdGetValueA8(u32* value) override;
    bool FPGACmdParamA9(u32 value) override;
    bool FPGACmdGetValueAA(u32* first, u32* second) override;
    bool FPGACmdParam9BLow(u8 x) override;
    bool FPGACmdParamAB(u32 value, u32 zeroFlag) override;
    bool FPGACmdParamAC(u32 value) override;
    bool FPGACmdGetValueAE(u8* first, u8* second) override;
    bool FPGACmdGetValueAF(u16* word, u8* low5, u32* top) override;
    bool FPGACmdParamB4(u32 select, u32 value) override;
    bool FPGACmdParamB5(u32 f1, u32 f2, u8 x, u8 y) override;
    bool FPGACmdSetSizeB6B7(u16 a, u16 b, u32 c, u16 d) override;
    bool FPGACmdParamB8(u32 f1, u32 f2, u32 f3, u32 f4) override;
    bool FPGACmdParamB9(u8 x, u16 value) override;
    bool FPGACmdParamBA(u16 v, u16 w) override;
    bool FPGACmdGetValueBB(u16* value) override;
    bool FPGACmdGetValueBF(u32* value) override;
    bool FPGACmdParamC0(const u8* params) override;
    bool FPGACmdGetParamC0(u8* value) override;
    bool FPGACmdParamC1(const u8* params) override;
    bool FPGACmdParamC2(const u8* params) override;
    bool FPGACmdChannelParamC7(u32 channel, u16 a, u16 b) override;
    // dviChannel is a KITE-F1 DVI channel, as in FPGACmdSendF1Lane, and not the channel number
    // that FPGACmdSendChannel takes.
    bool FPGACmdF1ParamC7(u32 dviChannel, u16 a, u16 b) override;

    // DVI writes and bulk target
    bool FPGACmdDviWriteChannel(u32 channel, u8 addressHigh, u8 addressLow, u8 value) override;
    bool FPGACmdDviWriteF1(u32 dviChannel, u8 addressHigh, u8 addressLow, u8 value) override;
    bool FPGACmdDviWrite(u8 addressHigh, u8 addressLow, u8 value) override;
    bool FPGACmdDviWrite16(u8 addressHigh, u8 addressLow, u16 value) override;
    bool FPGACmdSetBulkTarget(u8 target, u32 address) override;

    bool FPGACmdParamD0(u16 v, u16 w) override;
    bool FPGACmdPowerOnTiming(u8 t1, u8 t2, u8 t3, u8 t4) override;
    bool FPGACmdPowerOffTiming(u8 t1, u8 t2, u8 t3, u8 t4) override;
    bool FPGACmdAvPowerSwitch(u32 on) override;
    bool FPGACmdModeAVCIS(u32 flag1, u32 flag2, u32 valueX, u32 valueY) override;

    // FPGA addresses and raw records
    bool SelectExtFpgaAddr() override;
    // Code outside the class cannot hold the private board lock across a selection and a later
    // send. Threads that share one module have to order such pairs of calls themselves.
    bool SelectExtFpgaAddrB() override;
    bool SelectMainFpgaAddr() override;
    bool SelectExtFpgaAddrC() override;
    bool FPGACmdRawRead(const u8* command, u8* d0, u8* d1, u8* d2, u8* d3) override;
    bool FPGACmdRawWrite(const u8* command, const u8* p0, const u8* p1, const u8* p2, const u8* p3) override;

    bool IsBoardKite3() override;
    bool IsGsBoardPresent(u8* present) override;
    u32 CalcBulkBlockCount(const u32* width, const u32* height, const u32* bitsPerPixel) override;
    u32 CalcFrameBufferCount(const u32* blocksPerFrame) override;

    // State accessors
    void SetLegacyOutputSelect(u32 value) override;
    u32 GetLegacyOutputSelect() override;
    void SetMonitorEnable(u32 value) override;
    u32 GetMonitorEnable() override;
    void SetBoardType(u32 kind) override;
    u32 GetBoardType() override;
    bool IsUsb3Board() override;
    bool SetF1Channel(u32 channel) override;
    u32 GetF1Channel() override;
    bool SetChannel(u32 channel) override;
    u32 GetChannel() override;
    u8 GetRTLRevFlag() override;
    u32 GetStreamMode() override;
    u32 GetInterfaceMode() override;
    // m_crop holds eight words, so indexes 0 to 7 name a stored value.
    u16 GetCropValue(u32 index) override;
    bool IsMipiTwoLane() override;

    // Adjust data
    bool ReadKITEAdjustData() override;
    // The pointer carries no length, so the caller has to supply a complete block; the module's
    // own copy, m_adjust, is 112 bytes long.
    bool WriteKITEAdjustData(const u8* block) override;
    u8 GetAdjustByte(u32 channel, u32 index) override;
    u8 GetAdjustValue(u32 table, u32 index) override;
    // The layout of the held adjust block: 1, 2, or 0 when none was found.
    u32 GetAdjustLayout() const { return m_adjust[3] == '1' ? 1 : m_adjust[3] == '2' ? 2 : 0; }

    bool ResetSettings() override;
    u32 GetRTLMajor() override;
    bool HasPortFlag1or2() override;
    bool CheckFirmwareLevelA() override;
    bool CheckFirmwareLevelB() override;
    // A setting of the module and not of one call: it stays until it is changed again, and it also
    // slows or speeds up the records that other threads send through this module.
    void SetCommandWait(u32 milliseconds) override;
    u8 GetDviChannelMode() override;
    u8 GetPortFlag1() override;
    u8 GetPortFlag2() override;
    u8 GetPortFlag3() override;
    u8 GetParamB4Select() override;
    u32 GetParamB4Value() override;

    // Serial bridge of the extension FPGA and the unsupported slots
    bool FPGACmdExtSend(u8 command, u8 p0, u8 p1, u8 p2, u8 p3) override;
    u8 GetBridgeResetFlag() override;
    bool SetBridgeResetFlag(u8 flag) override;
    bool FPGACmdExtSendB(u8 command, u8 p0, u8 p1, u8 p2, u8 p3) override;
    bool QueryUnsupported1(u8* out) override;
    bool QueryUnsupported2(u8* out) override;
    bool FPGACmdOC_I2CWriteBurst(u8 slave, const u8* data, u32 length) override;
    bool FPGACmdOC_I2CWrite(u8 slave, u16 reg, u8 data) override;
    bool FPGACmdOC_I2CWrite8(u8 slave, u8 reg, u8 data) override;
    bool UnsupportedOp1() override;
    bool UnsupportedOp2() override;
    bool FPGACmdOC_SPIWriteBurst(const u8* data, u32 length) override;
    bool FPGACmdOC_SPIWrite(u8 chipId, u16 address, u8 data) override;
    bool FPGACmdOC_SPIWrite8(u8 chipId, u8 a, u8 b) override;
    bool I2CTransfer(u8 slave, const u8* source, u32 length) override;
    bool SPITransfer(const u8* source, u32 length) override;

    // Forwarded to the transport
    bool BulkRead(u8* buffer, std::int32_t length, u32 timeoutMs) override;
    bool BulkWrite(const u8* buffer, std::int32_t length, u32 timeoutMs) override;
    u32 GetCpuResetValue() override;
    bool FindDevicePath(const std::string& instanceId) override;
    bool SelectDevicePath(const std::string& devicePath) override;
    // The device stays open from here to the matching ReleaseOpenRef, so a
    // run of many records opens it once instead of once a transfer.
    bool AddOpenRef();
    // Call it once for each reference taken, on error paths too. The I2C reads can throw, so a run
    // that contains them needs a guard or a handler that still gets here.
    void ReleaseOpenRef();
    bool ResetFIFO() override;
    bool ResetCPU(u32 value) override;
    bool SetTransferBit(u32 value) override;
    // The I2C reads throw EUSBModuleException when the device reports an error.
    u8 I2CRead(u8 slave, u8 reg) override;
    bool I2CWrite(u8 slave, u8 reg, u8 data) override;
    bool StatusRead(u8* status) override;
    u8 I2CRead16(u8 slave, u16 reg) override;
    bool I2CWrite16(u8 slave, u16 reg, u8 data) override;

    // Command transport
    bool FPGACmdSendFetch(u8 command, u8 fetchCommand, u8 p1, u8 p2, u8 p3, u8* out) override;
    bool FPGACmdFetch(u8 command, u8* data) override;
    bool FPGACmdSend(u8 command, u8 p0, u8 p1, u8 p2, u8 p3, u8* status) override;
    bool GetFirmwareVersion(std::string& text) override;
    bool I2CControl(u8 slave, u32 length, u32 replyLength, const u8* source, u8* destination) override;
    bool SPIControl(u32 length, u32 replyLength, const u8* source, u8* destination) override;
    u32 GetTransferBit() override;
    void SetLegacyFirmwareMode(u32 mode) override;
    bool IsLegacyFirmware() override;
    bool ResetEPpipe(u32 pipe) override;
    // There is room for one saved value of each channel kind, not a stack. A second save before
    // the restore replaces the first, so nested users have to keep their own copies.
    bool SaveChannel() override;
    bool RestoreChannel() override;
    bool IsSupported(u32 feature) override;

    // These three are virtual but not part of CBoardModuleIF, so they can be called or overridden
    // only through CBoardModule and the classes derived from it.
    virtual bool FPGACmdFetchWait(u8 command, u8* data);
    virtual bool FPGACmdSendAll(u8 command, u8 p0, u8 p1, u8 p2, u8 p3, u8* status);
    // Takes the same arguments as FPGACmdSendAll. The private Broadcast has a flag for the slow
    // form, so one sequence can serve both.
    virtual bool FPGACmdSendAllSlow(u8 command, u8 p0, u8 p1, u8 p2, u8 p3, u8* status);

    // Under the board lock, no command wait (the device command CMD_FPGA_WRITE).
    bool FPGACmdWrite(u8 command, const u8* params);
    // Under the board lock, the transport's read with the device status.
    bool FPGACmdReadWithStatus(u8 address, u8* data, u8* status);
    // Route L: the record on one channel (0: the current selection).
    bool FPGACmdSendChannel(u32 channel, const FpgaCommandRecord& record);
    // The record on one KITE-F1 DVI channel, then back to the one before.
    bool FPGACmdSendF1Lane(u32 dviChannel, const FpgaCommandRecord& record);
    bool FPGACmdSendWait(const FpgaCommandRecord& record);
    // The caller passes the address to go back to, so it has to be noted before the selection is
    // moved; once m_currentFpgaAddr has changed, the earlier value can no longer be read from it.
    bool RestoreFpgaAddr(u32 address);
    // The serial bridge: `length` bytes (below 64) as grouped records at 0x11.
    bool FPGACmdExtSendBurst(u8 command, const u8* data, u32 length);

private:
    // Where a record goes (the Parts' routes).
    enum class Route
    {
        F,   // one record on the current selection, then the wait
        A,   // KITE-F1 as F, other kinds every selected channel
        B,   // every selected channel on every kind
        S,   // as B with the KITE-F1 pauses
        L1,  // KITE-F1 as F, other kinds on channel 1
    };
    // Which board kinds an operation acts on.
    enum class Gate
    {
        All,
        Main,
        MainAnd17,
        MainExceptF1,
        NotMain,
        Trio,
        F1,
        Mini,
        MeridianCam,
    };

    // The kind matters twice for one command: first to the gate, then to those routes that treat
    // KITE-F1 differently, A, S and L1. A wrong kind can therefore skip a command as well as send
    // it to the wrong channels.
    u32 CurrentKind();
    // A false result is not an error. Command then reports true with nothing sent, so its callers
    // cannot take true as proof that a record reached the board.
    bool Applies(Gate gate);
    // The shape of a command operation: outside its kinds true, nothing
    // sent; invalid arguments false, nothing sent; else the records in order
    // until one fails.
    bool Command(Gate gate, Route route, std::initializer_list<FpgaCommandRecord> records, bool argumentsValid = true);
    // Has no status argument, unlike Broadcast: operations that go by route learn only whether the
    // record was sent.
    bool SendRoute(Route route, const FpgaCommandRecord& record);
    bool SendRecord(const FpgaCommandRecord& record);
    // Each channel needs its own selection before its copy of the record, so the lock has to cover
    // the whole run. If it were dropped between two channels, a record from another thread could
    // go to whichever channel happened to be selected.
    bool Broadcast(const FpgaCommandRecord& record, u8* status, bool slow);
    // Route C1 and route R fetches.
    bool FetchChannel1(u8 command, u8* data);
    // Has a gate but no route, since a fetch fills one answer and cannot be spread over several
    // channels.
    bool FetchGated(Gate gate, u8 command, u8* data);
    // `step` with FPGA address `address` selected, then the one before
    // selected again; the caller holds the board lock.
    template <class Step>
    bool AtFpgaAddr(u32 address, Step step);
    bool SelectFpgaAddress(u32 address);
    // Takes a vector because the number of records depends on the length of the data, while
    // Command gets a list that is written out at the call.
    bool ExtTransfer(const std::vector<FpgaCommandRecord>& records);
    // Without arguments, it has to work from held state. A new option value must be stored before
    // this call to be part of what is sent.
    bool SendOutputOptions();
    bool FetchValue32(u8 command, u32* value);
    bool SendParamBytes(u8 command, const u8* params);
    // Four 16-bit words and the selector make nine bytes, more than the four parameter bytes of
    // one FPGACmdSend, so a full quad needs several records. The arguments are those of
    // FPGACmdUnit1Quad and FPGACmdUnit2Quad with the command in front.
    bool SendTimingQuad(u8 command, u16 a, u16 b, u16 c, u16 d, u8 sel);
    // Works from m_slvsec and takes nothing from the caller, so changing one option means storing
    // it there first; the other fields go along with the values they already have.
    bool SendSlvsecConfig();
    bool ApplyDviChannelMode();
    // Forms a pair with LeaveDviAlternate, which takes the same two values. Pass the same a and c
    // to both, and leave on the failure path as well, so that the board does not stay in the
    // alternate state.
    bool EnterDviAlternate(u32 a, u32 c);
    bool LeaveDviAlternate(u32 a, u32 c);
    // The return type is that of the request, so one template serves reads that give a byte and
    // writes that give a bool. It is only declared here, so its definition has to be visible
    // wherever it is used.
    template <class Request>
    auto RouteSlave72(bool isRead, Request request) -> decltype(request());
    bool UsesSlave72Routing(u8 slave);
    // The time comes from the caller here, while CommandWait takes none and depends on
    // m_commandWait.
    void Sleep(u32 milliseconds);
    void CommandWait();
    // The firmware version as major and minor; false when it cannot be read
    // (or is shorter than five characters when that is asked).
    bool FirmwareVersion(u32& major, u32& minor, bool needFiveCharacters);
    // The layout is a character, not a number: GetAdjustLayout compares byte 3 of the block with
    // '1' (0x31) and '2' (0x32), so passing the integer 1 would not match.
    bool AdjustSignatureAt(u16 base, char layout);
    bool ReadAdjustBytes(u16 base, u32 first, u32 end);

    // Declared as the first member and therefore destroyed last, so the transport is still there
    // while the members below it are torn down.
    std::unique_ptr<CUSBModule> m_usb;
    u32 m_interfaceMode = 8;
    u32 m_legacyOutputSelect = 0;
    // Atomic, like the stream mode, the board kind and the command wait, so one thread can set it
    // while another reads it without the board lock. That covers single values only; two of them
    // read in a row may belong to different moments.
    std::atomic<u32> m_monitorEnable{1};
    std::atomic<u32> m_streamMode{0};
    // Holds kKite2 until another kind is set, so an early reader sees that kind and not an unknown
    // one. BoardCapability keeps its own copy, which starts at 0 and is renewed when it asks its
    // owner, so the two can differ for a time.
    std::atomic<u32> m_boardType{kKite2};
    // It asks back through a plain owner pointer for the board kind. The kind query must therefore
    // not go through IsSupported, or the two would call each other without end, and the object
    // must not outlive the module it points to.
    std::unique_ptr<BoardCapability> m_capability;
    u8 m_bridgeResetFlag = 0;
    u8 m_rtlRevFlag = 0;
    u32 m_rtlMajor = 0;
    u32 m_rtlMinor = 0;
    // The value to go back to after a temporary selection. It has to follow what the board really
    // has selected; if a failed selection were recorded here, later records would go to the wrong
    // FPGA.
    u32 m_currentFpgaAddr = 0;
    u32 m_f1Channel = 1;
    u32 m_currentDviChannel = 1;
    u32 m_channel = 0;
    u32 m_currentChannelAddr = 0;
    u32 m_channelCount = 4;
    // The saved pair starts with the same values as m_f1Channel (1) and m_channel (0), so it names
    // the initial selection even before the first save.
    u32 m_savedF1Channel = 1;
    u32 m_savedChannel = 0;
    u32 m_mipiLaneValue = 2;
    u16 m_crop[8] = {0, 0, 0xFFFF, 0xFFFF, 0, 0, 0xFFFF, 0xFFFF};
    std::string m_defaultVersionText;
    // Zeroed at the start, so byte 3 is neither '1' nor '2' and GetAdjustLayout gives 0 until a
    // block has been stored.
    u8 m_adjust[112] = {};
    // The same thread may take it again, but each hold needs its own release, and other threads
    // get in only after the outermost one ends. An early release inside a nested call therefore
    // does not open a gap in the sequence around it.
    std::recursive_mutex m_boardLock;
    u8 m_meridianTarget = 5;
    u8 m_portControl[4] = {};
    u8 m_portFlags[8] = {1, 1, 1, 1, 1, 1, 0, 0};
    u8 m_outputOptions[6] = {};
    struct SlvsecFields
    {
        // The struct has one byte for each of the five arguments of FPGACmdModeSLVSEC and each of
        // the six options. Those arrive as u32 except the slave, so a value has to be reduced to a
        // byte before it is kept; 0x101 cut to a byte would become 0x01.
        u8 modeFlag = 0;
        u8 option1 = 0;
        u8 option2 = 0;
        u8 option3 = 0;
        u8 widthCode = 0;
        u8 subSync = 0;
        u8 laneCode = 0;
        u8 option4 = 0;
        u8 option5 = 0;
        u8 option6 = 0;
        u8 slave = 0;
    } m_slvsec;
    u8 m_b8FirstValue = 0;
    u8 m_dviChannelMode = 0;
    u8 m_busy = 0;
    u8 m_b4Select = 0;
    u32 m_b4Value = 2;
    // Belongs to the EnterDviAlternate and LeaveDviAlternate pair; it has to agree with the
    // board's state, since it outlasts a single call.
    u8 m_dviAlternate = 0;
    // Zero milliseconds at the start, so no extra time passes after a record until SetCommandWait
    // sets one.
    std::atomic<u32> m_commandWait{0};
};
