#pragma once

#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>

// The I2C log of one board: every transfer and wait as a block of lines in
// output/log<local time>_dev<index>.txt under the driver folder, CR LF,
// flushed per block. The file is made when its first line is due; nothing
// is written while the process-wide register-log flag is off.
class I2cLogFile
{
public:
    I2cLogFile(std::string driverFolder, std::uint32_t deviceIndex);
    // Writes "=== End Logging ===" when logging is on and closes the file.
    ~I2cLogFile();
    I2cLogFile(const I2cLogFile&) = delete;
    I2cLogFile& operator=(const I2cLogFile&) = delete;

    // The process-wide register-log flag, on when the program starts.
    static bool IsEnabled();
    static void SetEnabled(bool enabled);

    // `timeoutMs` is written for reads only; the data lines for writes and
    // for reads that succeeded (`result` 0).
    void WriteTransfer(bool read, std::uint32_t slave, std::uint32_t address, const std::uint8_t* data,
                       std::uint32_t count, std::uint32_t timeoutMs, std::uint32_t result);
    void WriteWait(std::uint32_t milliseconds);

    // "%04d/%02d/%02d %02d:%02d:%02d.%03d" of the local time now.
    static std::string TimeStamp();

private:
    // Opens the file on first need; false when it cannot be made (the
    // block is then dropped and the next one tries again).
    bool EnsureOpen();
    void WriteBlock(const std::string& block);

    const std::string driverFolder_;
    const std::uint32_t deviceIndex_;
    std::mutex lock_;  // waits are logged outside the board lock
    std::ofstream file_;
};
