#pragma once

// The records that travel with the capture drivers' properties and commands:
// little-endian, natural alignment, 8-byte pointers. Each layout is pinned
// below, since OpenNI2 hands them across as bytes of a given size.

#include <cstddef>
#include <cstdint>

// Bytes one register transfer carries at most.
inline constexpr std::uint32_t kRegisterMaxBytes = 256;

struct RegisterReadParam
{
    std::uint32_t slaveAddr;  // 16 addresses the board itself, any other value a sensor
    std::uint32_t apbAddr;
    std::uint8_t data[kRegisterMaxBytes];  // receives the bytes read
    std::uint32_t num;                     // 1 to 256
    std::uint32_t timeout;                 // milliseconds
    std::uint32_t channel;                 // 0: address as given; 1, 2, 4 or 8: one sensor channel
};
static_assert(sizeof(RegisterReadParam) == 276);
static_assert(offsetof(RegisterReadParam, slaveAddr) == 0);
static_assert(offsetof(RegisterReadParam, apbAddr) == 4);
static_assert(offsetof(RegisterReadParam, data) == 8);
static_assert(offsetof(RegisterReadParam, num) == 264);
static_assert(offsetof(RegisterReadParam, timeout) == 268);
static_assert(offsetof(RegisterReadParam, channel) == 272);

struct RegisterWriteParam
{
    std::uint32_t slaveAddr;
    std::uint32_t apbAddr;
    const std::uint8_t* data;  // the bytes to write
    std::uint32_t num;         // 1 to 256
    std::uint32_t channel;     // as for reads; several channels at once where the board allows
};
static_assert(sizeof(RegisterWriteParam) == 24);
static_assert(offsetof(RegisterWriteParam, slaveAddr) == 0);
static_assert(offsetof(RegisterWriteParam, apbAddr) == 4);
static_assert(offsetof(RegisterWriteParam, data) == 8);
static_assert(offsetof(RegisterWriteParam, num) == 16);
static_assert(offsetof(RegisterWriteParam, channel) == 20);

struct FpgaCommandParam
{
    std::uint8_t command;
    std::uint8_t param[4];  // filled by CMD_FPGA_READ
};
static_assert(sizeof(FpgaCommandParam) == 5);
static_assert(offsetof(FpgaCommandParam, command) == 0);
static_assert(offsetof(FpgaCommandParam, param) == 1);

struct Fx3CharsParam
{
    const char* text;
    std::uint32_t num;  // characters to send
};
static_assert(sizeof(Fx3CharsParam) == 16);
static_assert(offsetof(Fx3CharsParam, text) == 0);
static_assert(offsetof(Fx3CharsParam, num) == 8);

inline constexpr int kConfigFileListMax = 512;

// The texts stay owned by the driver while the device is open.
struct ConfigFileList
{
    const char* name[kConfigFileListMax];
    const char* description[kConfigFileListMax];
    std::int32_t count;
};
static_assert(sizeof(ConfigFileList) == 8200);
static_assert(offsetof(ConfigFileList, name) == 0);
static_assert(offsetof(ConfigFileList, description) == 4096);
static_assert(offsetof(ConfigFileList, count) == 8192);

struct DefDumpParam
{
    const char* path;
    std::uint32_t mode;  // mask 1 to 3: 1 translator sends and waits, 2 every REGISTER_WRITE
};
static_assert(sizeof(DefDumpParam) == 16);
static_assert(offsetof(DefDumpParam, path) == 0);
static_assert(offsetof(DefDumpParam, mode) == 8);

inline constexpr int kValidIndexMax = 256;

struct ValidIndexList
{
    std::int32_t indexType;              // input
    std::int32_t count;                  // output
    std::int32_t index[kValidIndexMax];  // output; unused entries are -1
};
static_assert(sizeof(ValidIndexList) == 1032);
static_assert(offsetof(ValidIndexList, indexType) == 0);
static_assert(offsetof(ValidIndexList, count) == 4);
static_assert(offsetof(ValidIndexList, index) == 8);

struct ExposureValueParam
{
    std::uint32_t channel;
    std::uint32_t index;  // exposure-control index 0 to 3
    std::uint8_t unused[8];
    double value;  // in the unit of the loaded exposure specification
};
static_assert(sizeof(ExposureValueParam) == 24);
static_assert(offsetof(ExposureValueParam, channel) == 0);
static_assert(offsetof(ExposureValueParam, index) == 4);
static_assert(offsetof(ExposureValueParam, unused) == 8);
static_assert(offsetof(ExposureValueParam, value) == 16);

struct FocusValueParam
{
    std::int32_t channel;
    std::uint8_t unused[8];
    std::int32_t position;
};
static_assert(sizeof(FocusValueParam) == 16);
static_assert(offsetof(FocusValueParam, channel) == 0);
static_assert(offsetof(FocusValueParam, unused) == 4);
static_assert(offsetof(FocusValueParam, position) == 12);

struct ImageProcParam
{
    std::uint8_t enable;
    const char* library;   // file name of the image-processing library
    const char* function;  // exported function name
    void* context;         // bytes handed to the function
    std::uint32_t contextSize;
};
static_assert(sizeof(ImageProcParam) == 40);
static_assert(offsetof(ImageProcParam, enable) == 0);
static_assert(offsetof(ImageProcParam, library) == 8);
static_assert(offsetof(ImageProcParam, function) == 16);
static_assert(offsetof(ImageProcParam, context) == 24);
static_assert(offsetof(ImageProcParam, contextSize) == 32);

struct RecordPlaybackParam
{
    std::uint32_t channel;  // one channel bit
    std::uint32_t frame;    // recorded frame to play back
};
static_assert(sizeof(RecordPlaybackParam) == 8);
static_assert(offsetof(RecordPlaybackParam, channel) == 0);
static_assert(offsetof(RecordPlaybackParam, frame) == 4);

struct RecordCountParam
{
    std::uint32_t channel;  // one channel bit
    std::uint32_t count;    // output
};
static_assert(sizeof(RecordCountParam) == 8);
static_assert(offsetof(RecordCountParam, channel) == 0);
static_assert(offsetof(RecordCountParam, count) == 4);

struct RecordStateParam
{
    std::uint32_t channel;         // one channel bit
    std::uint32_t state;           // output: the board's recording state
    std::uint32_t deviceRecState;  // output: the driver's own recording state
};
static_assert(sizeof(RecordStateParam) == 12);
static_assert(offsetof(RecordStateParam, channel) == 0);
static_assert(offsetof(RecordStateParam, state) == 4);
static_assert(offsetof(RecordStateParam, deviceRecState) == 8);
