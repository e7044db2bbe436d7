#pragma once

#include <cstdint>

// What the register model uses of a VKR driver's board access. The register
// model keeps a pointer it does not own. Every operation may be called from
// any thread; an implementation serialises them with its own board lock,
// which callers take after their own transfer lock, never before.
class CBoardAccessIF
{
public:
    // Open parameters of the client library's open.
    static constexpr std::uint32_t kOpenFrameSize = 400000000;
    static constexpr std::uint32_t kOpenTransferLength = 65536;
    static constexpr std::uint32_t kOpenPendingReads = 6;
    // Time-out of the board data reads, per piece.
    static constexpr std::uint32_t kReadTimeoutMs = 1000;
    // The client library moves at most this many bytes per I2C transfer.
    static constexpr std::uint32_t kMaxTransferBytes = 255;

    // True when the board is open, false when its open failed; the first
    // call decides and every later call gives the same answer.
    virtual bool CheckBoard() = 0;
    // Opens the board unless CheckBoard reports it open; on failure writes
    // "[ERR] USB Open Err" into the client library's log.
    virtual bool CheckBoardOpen() = 0;
    // 0 or a Win32 error code.
    virtual std::uint32_t I2cWrite(std::uint32_t slave, std::uint32_t address, const std::uint8_t* bytes,
                                   std::uint32_t count) = 0;
    virtual std::uint32_t I2cRead(std::uint32_t slave, std::uint32_t address, std::uint8_t* buffer, std::uint32_t count,
                                  std::uint32_t timeoutMs) = 0;
    // Records a wait in the board's I2C log.
    virtual void LogWait(std::uint32_t milliseconds) = 0;
    // A byte range of a slave in pieces of at most 255 bytes; "[ERR] USB Read
    // Err" into the client library's log on failure.
    virtual bool ReadBoardData(std::uint32_t slave, std::uint32_t address, std::uint8_t* buffer,
                               std::uint32_t count) = 0;
    // A byte range of the board's own slave, in pieces; "[ERR] USB Write Err"
    // on failure.
    virtual bool WriteBoardData(std::uint32_t address, const std::uint8_t* bytes, std::uint32_t count) = 0;
    // One line of the client library's log; nothing while that log function
    // is not bound.
    virtual void LogClientMessage(const char* text) = 0;

protected:
    ~CBoardAccessIF() = default;
};

// What differs between the VKR210 and VKR610 builds of the register model.
struct VkrBoardVariant
{
    std::uint32_t boardSlave;      // the board's own I2C slave
    const char* transportLogMask;  // the transport's log mask
    std::uint32_t slaveTableSize;  // entries of each per-mask slave table
    // The first information slot kept by name and number: below it lie the
    // per-channel and several-channel slots of the two target kinds.
    std::uint32_t firstNamedSlot;
};

inline constexpr VkrBoardVariant kVkr210Variant{16, "TarnVkr210PRICtrlCom", 16, 10};
// Kind 1 in slots 0..6, kind 2 in 7..13: six channels and the several-channel
// slot of each kind stay apart.
inline constexpr VkrBoardVariant kVkr610Variant{30, "TarnVkr610PRICtrlCom", 64, 14};
