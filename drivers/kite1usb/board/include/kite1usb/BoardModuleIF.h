/*
 * Sets the contract through which callers drive a KITE board: FPGA commands, register and bulk
 * transfers, device selection and access to settings. It holds no data and no logic, so gating by
 * board kind, locking and waits are up to the implementing class. Commands report by bool and hand
 * data back through pointers or references, while some queries return the value itself.
 * Declaration order fixes the virtual slots, so callers and implementers have to be rebuilt
 * together when an operation is added, removed or moved.
 */
#pragma once

#include <cstdint>
#include <string>

// The KITE board's FPGA command layer, in its virtual order. Results are
// true on success unless a type says otherwise; flags count as set only when
// equal to 1.
class CBoardModuleIF
{
public:
    using u8 = std::uint8_t;
    using u16 = std::uint16_t;
    using u32 = std::uint32_t;

    // Virtual, so deleting an implementation through a CBoardModuleIF pointer runs its own
    // destructor and releases what it owns.
    virtual ~CBoardModuleIF() = default;

    // MeridianCam control
    virtual bool FPGACmdCamSetTarget(u8 target) = 0;
    virtual bool FPGACmdCamCtrl01() = 0;
    virtual bool FPGACmdCamCtrl02() = 0;
    virtual bool FPGACmdCamCtrl10() = 0;
    virtual bool FPGACmdCamCtrl20() = 0;
    // The six parts share one type, so the compiler cannot catch a swapped pair; they run from the
    // largest unit to the smallest.
    virtual bool FPGACmdCamSetDateTime(u32 year, u32 month, u32 day, u32 hour, u32 minute, u32 second) = 0;

    // Identification
    virtual u32 FPGACmdGetBoardType() = 0;
    virtual u32 DetectBoardType() = 0;
    // `text` gets the version text, or the empty default text on failure.
    virtual bool FPGACmdGetRTLVer(std::string& text, u32* interfaceCode) = 0;

    virtual bool FPGACmdSetDviChannelMode(u8 mode) = 0;
    virtual bool FPGACmdSelDviChannel(u32 channel) = 0;
    virtual bool FPGACmdWriteFpgaAddr(u8 address) = 0;
    // Takes a channel and not an address, despite its name; FPGACmdWriteFpgaAddr is the one that
    // takes the address byte.
    virtual bool FPGACmdSetFpgaAddr(u32 channel) = 0;

    // Ports, output options and interface modes
    virtual bool FPGACmdSetPortControl(u8 control0, u8 control1, u8 control2, u8 control3) = 0;
    // The fourth argument is flag 4, not flag 3, which has no argument here.
    virtual bool SetPortFlags(u8 flag0, u8 flag1, u8 flag2, u8 flag4) = 0;
    // The pointer comes without a length, so the array must hold as many flags as the
    // implementation reads.
    virtual bool SetPortFlagByte(const u8* flags) = 0;
    virtual bool FPGACmdApplyPortControl() = 0;
    virtual bool FPGACmdSelect3E(u32 value) = 0;
    virtual bool FPGACmdSelect3F(u32 value) = 0;
    virtual bool FPGACmdSelectLegacyOutput(u32 value) = 0;
    virtual bool FPGACmdSetOutputOptions(u8 option2, u8 option3, u8 option4) = 0;
    virtual bool FPGACmdModeChangeExtClock(u8 value) = 0;
    virtual bool FPGACmdModeChangeDviStop(u8 value) = 0;
    virtual bool FPGACmdSetF1OutputOption(u8 value) = 0;
    // Only 1 counts as set for flagA and flagB, so a mask result such as 0x04 has to be turned
    // into 0 or 1 before it is passed.
    virtual bool FPGACmdModeLVDS(u8 slave, u32 flagA, u32 flagB, u32 syncType, u32 bitWidth, u32 channelMode) = 0;
    virtual bool FPGACmdModeSMIA(u8 slave, u32 flagA, u32 flagB) = 0;
    virtual bool FPGACmdModePara(u8 slave, u8 syncPosition, u32 flag1, u32 flag2, u32 flag3, u32 flag4, u32 flag5,
                                 u32 lvdsCmos, u32 inputClock, u32 subSync, u32 bitWidth) = 0;
    virtual bool FPGACmdModePLVDS() = 0;
    virtual bool FPGACmdModeMIPI(u8 slave, u32 lanes, u32 flagA, u32 bitWidth, u32 phaseControl, u32 flagB) = 0;
    virtual bool FPGACmdModeAVFormat(u8 slave, u32 lanes, u32 subSync, u32 bitWidth, u32 flagA, u32 flagB) = 0;
    // The slave comes last here, while the LVDS, SMIA, Para, MIPI and AVFormat modes take it
    // first. The integer types convert silently, so a call written in the other order still
    // compiles.
    virtual bool FPGACmdModeSLVSEC(u32 modeFlag, u32 bitWidth, u32 subSync, u32 lanes, u8 slave) = 0;
    virtual bool FPGACmdSlvsecOption1(u32 value) = 0;
    virtual bool FPGACmdSlvsecOption2(u32 value) = 0;
    virtual bool FPGACmdSlvsecOption3(u32 value) = 0;
    virtual bool FPGACmdSlvsecOption4(u32 value) = 0;
    virtual bool FPGACmdSlvsecOption5(u32 value) = 0;
    virtual bool FPGACmdSlvsecOption6(u32 value) = 0;

    // Crop
    virtual bool FPGACmdCropB(u16 startColumn, u16 startLine, u16 endColumn, u16 endLine) = 0;
    // The third and fourth arguments are end positions, not a width and a height, so a caller that
    // has a size must work out the end first.
    virtual bool FPGACmdCrop(u16 startColumn, u16 startLine, u16 endColumn, u16 endLine, u32 packingMode,
                             u8 bitWidth) = 0;

    // Clock, power and reset
    virtual bool FPGACmdParam50(u16 value, u8 x) = 0;
    virtual bool FPGACmdParam51(u32 value, u8 x) = 0;
    virtual bool FPGACmdF1Param58(u32 k1, u32 k2, u32 k3, u32 k4, u32 k5, u32 k6, u32 k7, u32 k8) = 0;
    virtual bool FPGACmdF1Param59(u32 value) = 0;
    virtual bool FPGACmdSensorReset(u32 lineFlag, u32 secondFlag) = 0;
    virtual bool FPGACmdLegacyParam61(u32 value) = 0;
    virtual bool FPGACmdClock(u8 selector) = 0;
    virtual bool FPGACmdClockEx(u8 value, u8 field, u32 flag, u8 byte) = 0;
    virtual bool FPGACmdPowerSwitch(u32 rail, u32 on) = 0;
    // Takes a bit mask for up to eight switches, where FPGACmdPowerSwitch takes a rail number and
    // its state. A rail number passed here would be read as bits: 3 means bits 0 and 1, not rail
    // 3.
    virtual bool FPGACmdPowerSwitchAll(u8 mask) = 0;
    virtual bool FPGACmdPowerRailTiming(u32 rail, u8 value) = 0;
    virtual bool FPGACmdPowerMode(u32 flag) = 0;
    virtual bool FPGACmdSPIWrite(u8 a, u8 b, u8 c, u8 d) = 0;
    virtual bool FPGACmdModeCommit(u32 flagA, u32 flagB) = 0;
    virtual bool FPGACmdSDRAMReset() = 0;
    // The output pointer comes first here, while the fetch calls further down take it last.
    virtual bool FPGACmdSPIRead(u8* out, u8 a, u8 b, u8 c) = 0;
    virtual bool FPGACmdResetSwitch(u8 line, u8 value) = 0;

    // Timing units 0x70..0x72 and parameters 0x74..0x76
    virtual bool FPGACmdUnit0Range(u16 a, u16 b, u8 sel) = 0;
    virtual bool FPGACmdUnit0Sub05(u8 x, u8 y, u8 sel) = 0;
    virtual bool FPGACmdUnit0Sub06(u8 sel) = 0;
    virtual bool FPGACmdUnit0Sub20(u8 x, u8 sel) = 0;
    virtual bool FPGACmdUnit0Sub28(u8 x, u8 sel) = 0;
    virtual bool FPGACmdUnit0SubF0(u16 value, u8 sel) = 0;
    virtual bool FPGACmdUnit1Quad(u16 a, u16 b, u16 c, u16 d, u8 sel) = 0;
    virtual bool FPGACmdUnit1Sub05(u8 x, u8 y, u8 sel) = 0;
    virtual bool FPGACmdUnit1Sub20(u8 x, u8 sel) = 0;
    virtual bool FPGACmdUnit1SubF0(u16 value, u8 sel) = 0;
    virtual bool FPGACmdUnit2Quad(u16 a, u16 b, u16 c, u16 d, u8 sel) = 0;
    virtual bool FPGACmdUnit2Sub05(u8 x, u8 y, u8 sel) = 0;
    virtual bool FPGACmdUnit2Sub20(u8 x, u8 sel) = 0;
    virtual bool FPGACmdUnit2SubF0(u16 value, u8 sel) = 0;
    virtual bool FPGACmdParam74Quad(u8 a, u8 b, u8 c, u8 d) = 0;
    virtual bool FPGACmdParam74(u8 a, u8 b, u8 c) = 0;
    virtual bool FPGACmdF1Param74(u8 a, u8 b, u8 c, u8 d, u8 e, u8 f) = 0;
    virtual bool FPGACmdParam74Word(u8 a, u16 value, u8 c) = 0;
    virtual bool FPGACmdParam74Alt(u8 a, u8 b, u8 c) = 0;
    // Fourteen values of one type in a row, so a slip in the order goes unnoticed by the compiler.
    // Note that x stands between f3 and f5, where an f4 might be expected.
    virtual bool FPGACmdParam75(u32 f1, u32 f2, u32 f3, u32 x, u32 f5, u32 f6, u32 k1, u32 k2, u32 k3, u32 k4, u32 s1,
                                u32 s2, u32 s3, u32 s4) = 0;
    virtual bool FPGACmdParam76(u32 f1, u32 f2) = 0;
    virtual bool FPGACmdLegacyControl(u32 value) = 0;

    // Capture and frame size
    virtual u32 FPGACmdGetDataSize() = 0;
    virtual bool FPGACmdCaptureControl(u8 code) = 0;
    virtual bool FPGACmdGetImageSize(u32* width, u32* height) = 0;
    virtual bool FPGACmdGetFPGAVer(std::string& text, u8* extra1, u8* extra2) = 0;
    virtual bool FPGACmdSetModeChange(u32 value) = 0;
    virtual bool FPGACmdSetBulkWriteSize(u32 size) = 0;
    virtual bool FPGACmdSetBulkParam8D(u32 value) = 0;

    // Parameter commands 0x90..0xC7
    virtual bool FPGACmdPllClockCtrl(u32 a, u32 b, u32 c, u32 d, u32 e, u32 f) = 0;
    virtual bool FPGACmdAvfmtDataPhase(u8 a, u8 b, u8 c, u8 d, u8 e, u8 f, u8 g, u8 h) = 0;
    virtual bool FPGACmdParam91(u8 a, u8 b, u8 c, u8 d) = 0;
    virtual bool FPGACmdParam93(u16 value) = 0;
    // Returns the value itself, as FPGACmdGetValue95 does, so there is no bool to tell a failed
    // read from a real value. FPGACmdGetValueA7 and FPGACmdGetValueA8 report success separately.
    virtual u32 FPGACmdGetValue94() = 0;
    virtual u32 FPGACmdGetValue95() = 0;
    virtual bool FPGACmdParam98(u32 f1, u32 f2, u32 f3) = 0;
    virtual bool FPGACmdParam99(u32 f) = 0;
    virtual bool FPGACmdParam9A(u16 value, u8 x) = 0;
    // Gives back one byte, while FPGACmdParam9A sends a 16-bit value and a byte. A caller that
    // needs all it wrote has to keep its own copy.
    virtual u8 FPGACmdGetParam9A() = 0;
    virtual bool FPGACmdParam9B(u8 x, u8 y) = 0;
    virtual u8 FPGACmdGetParam9B() = 0;
    virtual bool FPGACmdParam9C(u8 x, u8 y) = 0;
    virtual bool FPGACmdSetFlagsA0(u32 f1, u32 f2, u32 f3, u32 f4, u32 f5) = 0;
    // The five pointers stand in the same order as the flags of FPGACmdSetFlagsA0, so a read
    // followed by a set can pass them straight through.
    virtual bool FPGACmdGetFlagsA0(u32* f1, u32* f2, u32* f3, u32* f4, u32* f5) = 0;
    virtual bool FPGACmdParamA4(u8 x, u16 value) = 0;
    virtual bool FPGACmdParamA5(u32 value) = 0;
    virtual bool FPGACmdParamA6(u32 value) = 0;
    virtual bool FPGACmdGetValueA7(u32* value) = 0;
    virtual bool FPGACmdGetValueA8(u32* value) = 0;
    virtual bool FPGACmdParamA9(u32 value) = 0;
    virtual bool FPGACmdGetValueAA(u32* first, u32* second) = 0;
    // Takes only x, where FPGACmdParam9B takes x and y together, so a caller with no value for y
    // does not have to invent one.
    virtual bool FPGACmdParam9BLow(u8 x) = 0;
    virtual bool FPGACmdParamAB(u32 value, u32 zeroFlag) = 0;
    virtual bool FPGACmdParamAC(u32 value) = 0;
    virtual bool FPGACmdGetValueAE(u8* first, u8* second) = 0;
    virtual bool FPGACmdGetValueAF(u16* word, u8* low5, u32* top) = 0;
    virtual bool FPGACmdParamB4(u32 select, u32 value) = 0;
    virtual bool FPGACmdParamB5(u32 f1, u32 f2, u8 x, u8 y) = 0;
    // Only c is 32 bits wide. A larger value passed for one of the others loses its upper half
    // without an error: 0x10010 arrives as 0x0010.
    virtual bool FPGACmdSetSizeB6B7(u16 a, u16 b, u32 c, u16 d) = 0;
    virtual bool FPGACmdParamB8(u32 f1, u32 f2, u32 f3, u32 f4) = 0;
    virtual bool FPGACmdParamB9(u8 x, u16 value) = 0;
    virtual bool FPGACmdParamBA(u16 v, u16 w) = 0;
    virtual bool FPGACmdGetValueBB(u16* value) = 0;
    virtual bool FPGACmdGetValueBF(u32* value) = 0;
    virtual bool FPGACmdParamC0(const u8* params) = 0;
    virtual bool FPGACmdGetParamC0(u8* value) = 0;
    virtual bool FPGACmdParamC1(const u8* params) = 0;
    virtual bool FPGACmdParamC2(const u8* params) = 0;
    // Carries the same two words as FPGACmdF1ParamC7, but the channel numbers differ in kind: that
    // one takes a DVI channel of the KITE-F1, so the numbers should not be passed from one to the
    // other.
    virtual bool FPGACmdChannelParamC7(u32 channel, u16 a, u16 b) = 0;
    virtual bool FPGACmdF1ParamC7(u32 dviChannel, u16 a, u16 b) = 0;

    // DVI writes and bulk target
    virtual bool FPGACmdDviWriteChannel(u32 channel, u8 addressHigh, u8 addressLow, u8 value) = 0;
    virtual bool FPGACmdDviWriteF1(u32 dviChannel, u8 addressHigh, u8 addressLow, u8 value) = 0;
    // The address is split into two bytes, high one first, so 0x3012 is passed as 0x30 and 0x12.
    virtual bool FPGACmdDviWrite(u8 addressHigh, u8 addressLow, u8 value) = 0;
    // Here only the address is split; the value goes in as one 16-bit word, so the caller does not
    // have to care about its byte order.
    virtual bool FPGACmdDviWrite16(u8 addressHigh, u8 addressLow, u16 value) = 0;
    virtual bool FPGACmdSetBulkTarget(u8 target, u32 address) = 0;

    virtual bool FPGACmdParamD0(u16 v, u16 w) = 0;
    virtual bool FPGACmdPowerOnTiming(u8 t1, u8 t2, u8 t3, u8 t4) = 0;
    virtual bool FPGACmdPowerOffTiming(u8 t1, u8 t2, u8 t3, u8 t4) = 0;
    virtual bool FPGACmdAvPowerSwitch(u32 on) = 0;
    virtual bool FPGACmdModeAVCIS(u32 flag1, u32 flag2, u32 valueX, u32 valueY) = 0;

    // FPGA addresses and raw records
    virtual bool SelectExtFpgaAddr() = 0;
    virtual bool SelectExtFpgaAddrB() = 0;
    virtual bool SelectMainFpgaAddr() = 0;
    virtual bool SelectExtFpgaAddrC() = 0;
    virtual bool FPGACmdRawRead(const u8* command, u8* d0, u8* d1, u8* d2, u8* d3) = 0;
    // The mirror of FPGACmdRawRead: the four data pointers are inputs here and outputs there,
    // which only the const tells apart.
    virtual bool FPGACmdRawWrite(const u8* command, const u8* p0, const u8* p1, const u8* p2, const u8* p3) = 0;

    virtual bool IsBoardKite3() = 0;
    virtual bool IsGsBoardPresent(u8* present) = 0;
    virtual u32 CalcBulkBlockCount(const u32* width, const u32* height, const u32* bitsPerPixel) = 0;
    virtual u32 CalcFrameBufferCount(const u32* blocksPerFrame) = 0;

    // State accessors
    virtual void SetLegacyOutputSelect(u32 value) = 0;
    virtual u32 GetLegacyOutputSelect() = 0;
    virtual void SetMonitorEnable(u32 value) = 0;
    virtual u32 GetMonitorEnable() = 0;
    virtual void SetBoardType(u32 kind) = 0;
    virtual u32 GetBoardType() = 0;
    virtual bool IsUsb3Board() = 0;
    // Returns a bool, as SetChannel does, while the three setters above return void; check it,
    // since a refused channel would leave later commands on the earlier one.
    virtual bool SetF1Channel(u32 channel) = 0;
    virtual u32 GetF1Channel() = 0;
    virtual bool SetChannel(u32 channel) = 0;
    virtual u32 GetChannel() = 0;
    virtual u8 GetRTLRevFlag() = 0;
    virtual u32 GetStreamMode() = 0;
    virtual u32 GetInterfaceMode() = 0;
    virtual u16 GetCropValue(u32 index) = 0;
    virtual bool IsMipiTwoLane() = 0;

    // Adjust data
    virtual bool ReadKITEAdjustData() = 0;
    // The block comes without a length, so its size is an agreement between caller and
    // implementation that the compiler cannot check.
    virtual bool WriteKITEAdjustData(const u8* block) = 0;
    virtual u8 GetAdjustByte(u32 channel, u32 index) = 0;
    virtual u8 GetAdjustValue(u32 table, u32 index) = 0;

    virtual bool ResetSettings() = 0;
    virtual u32 GetRTLMajor() = 0;
    virtual bool HasPortFlag1or2() = 0;
    virtual bool CheckFirmwareLevelA() = 0;
    virtual bool CheckFirmwareLevelB() = 0;
    virtual void SetCommandWait(u32 milliseconds) = 0;
    virtual u8 GetDviChannelMode() = 0;
    virtual u8 GetPortFlag1() = 0;
    virtual u8 GetPortFlag2() = 0;
    virtual u8 GetPortFlag3() = 0;
    virtual u8 GetParamB4Select() = 0;
    virtual u32 GetParamB4Value() = 0;

    // Serial bridge of the extension FPGA and the unsupported slots
    virtual bool FPGACmdExtSend(u8 command, u8 p0, u8 p1, u8 p2, u8 p3) = 0;
    virtual u8 GetBridgeResetFlag() = 0;
    virtual bool SetBridgeResetFlag(u8 flag) = 0;
    virtual bool FPGACmdExtSendB(u8 command, u8 p0, u8 p1, u8 p2, u8 p3) = 0;
    // Even slots for operations that a board does not support take a place in the virtual order;
    // removing one would move those after it.
    virtual bool QueryUnsupported1(u8* out) = 0;
    virtual bool QueryUnsupported2(u8* out) = 0;
    virtual bool FPGACmdOC_I2CWriteBurst(u8 slave, const u8* data, u32 length) = 0;
    // The register width is chosen by the method and not by an argument. A 16-bit register needs
    // this one, since 0x3012 passed to FPGACmdOC_I2CWrite8 would shrink to 0x12.
    virtual bool FPGACmdOC_I2CWrite(u8 slave, u16 reg, u8 data) = 0;
    virtual bool FPGACmdOC_I2CWrite8(u8 slave, u8 reg, u8 data) = 0;
    virtual bool UnsupportedOp1() = 0;
    virtual bool UnsupportedOp2() = 0;
    virtual bool FPGACmdOC_SPIWriteBurst(const u8* data, u32 length) = 0;
    virtual bool FPGACmdOC_SPIWrite(u8 chipId, u16 address, u8 data) = 0;
    virtual bool FPGACmdOC_SPIWrite8(u8 chipId, u8 a, u8 b) = 0;
    virtual bool I2CTransfer(u8 slave, const u8* source, u32 length) = 0;
    virtual bool SPITransfer(const u8* source, u32 length) = 0;

    // Forwarded to the transport
    virtual bool BulkRead(u8* buffer, std::int32_t length, u32 timeoutMs) = 0;
    // The length is signed, unlike the u32 lengths of the burst and transfer calls above, so a
    // count over 0x7FFFFFFF does not fit and would turn negative.
    virtual bool BulkWrite(const u8* buffer, std::int32_t length, u32 timeoutMs) = 0;
    virtual u32 GetCpuResetValue() = 0;
    virtual bool FindDevicePath(const std::string& instanceId) = 0;
    // Takes a device path, where FindDevicePath takes an instance id. Both are plain strings, so
    // the compiler cannot tell them apart.
    virtual bool SelectDevicePath(const std::string& devicePath) = 0;
    virtual bool ResetFIFO() = 0;
    virtual bool ResetCPU(u32 value) = 0;
    virtual bool SetTransferBit(u32 value) = 0;
    // The I2C reads throw EUSBModuleException when the device reports an error.
    virtual u8 I2CRead(u8 slave, u8 reg) = 0;
    // Has a bool to report failure with; I2CRead returns only the byte, in which each value from
    // 0x00 to 0xFF can be real data, so it needs the exception instead.
    virtual bool I2CWrite(u8 slave, u8 reg, u8 data) = 0;
    virtual bool StatusRead(u8* status) = 0;
    // The 16 is the width of the register address, not of the data: the result is still one byte,
    // so a 16-bit quantity takes two reads.
    virtual u8 I2CRead16(u8 slave, u16 reg) = 0;
    virtual bool I2CWrite16(u8 slave, u16 reg, u8 data) = 0;

    // Command transport
    virtual bool FPGACmdSendFetch(u8 command, u8 fetchCommand, u8 p1, u8 p2, u8 p3, u8* out) = 0;
    virtual bool FPGACmdFetch(u8 command, u8* data) = 0;
    virtual bool FPGACmdSend(u8 command, u8 p0, u8 p1, u8 p2, u8 p3, u8* status) = 0;
    virtual bool GetFirmwareVersion(std::string& text) = 0;
    // The two counts come before the two pointers: length belongs to source and replyLength to
    // destination, which must have room for that many bytes.
    virtual bool I2CControl(u8 slave, u32 length, u32 replyLength, const u8* source, u8* destination) = 0;
    virtual bool SPIControl(u32 length, u32 replyLength, const u8* source, u8* destination) = 0;
    virtual u32 GetTransferBit() = 0;
    virtual void SetLegacyFirmwareMode(u32 mode) = 0;
    virtual bool IsLegacyFirmware() = 0;
    virtual bool ResetEPpipe(u32 pipe) = 0;
    // Pairs with RestoreChannel. Neither takes a channel, so the saved one is kept by the
    // implementation, and callers that share a module also share it.
    virtual bool SaveChannel() = 0;
    virtual bool RestoreChannel() = 0;
    virtual bool IsSupported(u32 feature) = 0;
};
