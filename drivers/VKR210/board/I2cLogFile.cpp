/*
 * Writes a readable record of I2C transfers and waits to a text file per board object, in an
 * "output" folder below the driver's. WriteTransfer and WriteWait build a whole block of text
 * first and pass it to WriteBlock, which takes the file lock, so blocks from different threads do
 * not mix. The file is created by EnsureOpen when the first block arrives, so a board without
 * logged traffic leaves none. One switch, shared by the whole process, turns the logging on and
 * off for all boards.
 */
#include "board/I2cLogFile.h"

#include <atomic>
#include <cstdarg>
#include <chrono>
#include <ctime>
#include <filesystem>

#include "oniutil/format_text.h"
#include "tq/win32/path_text.h"

namespace {

// Transfers on any thread read it while a macro command or the settings
// file switch it.
std::atomic<bool> enabled{true};

// Written out in full because the file is opened in binary mode, where line ends are not
// translated.
constexpr const char* kLineEnd = "\r\n";

// Declared apart from its definition to carry the attribute, which lets the compiler check the
// arguments against the format.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = oniutil::FormatTextV(format, args);
    va_end(args);
    return text;
}

struct LocalTime {
    std::tm fields{};
    int milliseconds = 0;
};

LocalTime Now()
{
    // Seconds and milliseconds come from one clock reading; with two, the milliseconds could
    // belong to the following second.
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    LocalTime local;
    localtime_r(&seconds, &local.fields);
    local.milliseconds = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    return local;
}

}  // namespace

I2cLogFile::I2cLogFile(std::string driverFolder, std::uint32_t deviceIndex)
    : driverFolder_(std::move(driverFolder)), deviceIndex_(deviceIndex)
{
}

I2cLogFile::~I2cLogFile()
{
    // The end line needs a file that was opened and logging still switched on. No lock is taken,
    // so no transfer may be running any more.
    if (IsEnabled() && file_.is_open()) file_ << "=== End Logging ===" << kLineEnd;
}

bool I2cLogFile::IsEnabled() { return enabled.load(); }

// Leaves open files alone: after switching off and on again, a board continues in the same file.
void I2cLogFile::SetEnabled(bool on) { enabled.store(on); }

std::string I2cLogFile::TimeStamp()
{
    const LocalTime t = Now();
    return Format("%04d/%02d/%02d %02d:%02d:%02d.%03d", t.fields.tm_year + 1900, t.fields.tm_mon + 1,
                  t.fields.tm_mday, t.fields.tm_hour, t.fields.tm_min, t.fields.tm_sec, t.milliseconds);
}

void I2cLogFile::WriteTransfer(bool read, std::uint32_t slave, std::uint32_t address, const std::uint8_t* data,
                               std::uint32_t count, std::uint32_t timeoutMs, std::uint32_t result)
{
    if (!IsEnabled()) return;
    const char* kind = read ? "Read" : "Write";
    std::string block = Format("-------------[<<I2C_%s>>]--------------", kind) + kLineEnd;
    block += Format("DateTime      = %s", TimeStamp().c_str()) + kLineEnd;
    block += Format("SlaveAddress  = %8.2X", slave) + kLineEnd;
    block += Format("APB Address   = %8.8X", address) + kLineEnd;
    block += Format("%-13s = %8.2X", Format("%s Num", kind).c_str(), count) + kLineEnd;
    if (read) block += Format("Time Out      = %8X", timeoutMs) + kLineEnd;
    // A failed read shows no data, since its buffer need not hold anything from the board; a
    // failed write still shows what was sent.
    if (data != nullptr && (!read || result == 0)) {
        for (std::uint32_t i = 0; i < count; ++i) {
            // The label is padded to 13 characters to line up the equals signs, and the index is
            // hexadecimal: the eleventh byte read is "Read DATA[A]".
            block += Format("%-13s = %2.2X", Format("%s DATA[%0X]", kind, i).c_str(), data[i]) + kLineEnd;
        }
    }
    block += (result == 0 ? std::string("--------------[Done]--------------")
                          : Format("--------------[Error(0x%08X)]--------------", result)) +
             kLineEnd;
    WriteBlock(block);
}

void I2cLogFile::WriteWait(std::uint32_t milliseconds)
{
    if (!IsEnabled()) return;
    std::string block = std::string("-------------[<<Wait>>]--------------") + kLineEnd;
    block += Format("DateTime      = %s", TimeStamp().c_str()) + kLineEnd;
    block += Format("Wait          = %d", static_cast<int>(milliseconds)) + kLineEnd;
    block += std::string("--------------[Done]--------------") + kLineEnd;
    WriteBlock(block);
}

void I2cLogFile::WriteBlock(const std::string& block)
{
    std::lock_guard lock(lock_);
    // When the file cannot be opened this block is dropped, and the next one tries again.
    if (!EnsureOpen()) return;
    file_ << block;
    // Hands each block to the system at once, so it is not lost if the process ends abruptly.
    file_.flush();
}

bool I2cLogFile::EnsureOpen()
{
    // The caller must hold lock_, as this tests and opens the shared file.
    if (file_.is_open()) return true;
    const std::string folder = tq::win32::join_path(driverFolder_, "output");
    std::error_code error;
    // A folder that already exists is no error, and the error code form reports failures without
    // throwing into a transfer.
    std::filesystem::create_directories(tq::win32::native_path(folder), error);
    if (error) return false;
    const LocalTime t = Now();
    // The time is that of the first block, to the second; device 3 gives a name ending in
    // "_dev03.txt".
    const std::string name = Format("log%04d%02d%02d%02d%02d%02d_dev%02d.txt", t.fields.tm_year + 1900,
                                    t.fields.tm_mon + 1, t.fields.tm_mday, t.fields.tm_hour, t.fields.tm_min,
                                    t.fields.tm_sec, static_cast<int>(deviceIndex_));
    file_.open(tq::win32::native_path(tq::win32::join_path(folder, name)),
               std::ios::binary | std::ios::out | std::ios::trunc);
    if (!file_.is_open()) return false;
    file_ << "=== Start Logging ===" << kLineEnd;
    return true;
}
