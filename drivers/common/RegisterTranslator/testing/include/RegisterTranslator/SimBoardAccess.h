#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "board/BoardAccess.h"
#include "sim/vkr_board.h"

namespace reg::testing {

// The board access of a VKR driver over a simulated board on the simulated
// bus, through the board's direct I2C entry, with the client library's
// rules: every transfer one request of 1 to 255 bytes (else 87), a
// non-acknowledge 1117, a time-out 1460, an absent board 1167. Opens,
// checks, waits and client-log lines go into the bus journal as notes.
class SimBoardAccess final : public CBoardAccessIF
{
public:
    static constexpr std::uint32_t kInvalidParameter = 87;
    static constexpr std::uint32_t kIoDevice = 1117;
    static constexpr std::uint32_t kTimeout = 1460;
    static constexpr std::uint32_t kNotConnected = 1167;

    explicit SimBoardAccess(std::shared_ptr<sim::vkr_board> board);

    bool CheckBoard() override;
    bool CheckBoardOpen() override;
    std::uint32_t I2cWrite(std::uint32_t slave, std::uint32_t address, const std::uint8_t* bytes,
                           std::uint32_t count) override;
    std::uint32_t I2cRead(std::uint32_t slave, std::uint32_t address, std::uint8_t* buffer, std::uint32_t count,
                          std::uint32_t timeoutMs) override;
    void LogWait(std::uint32_t milliseconds) override;
    bool ReadBoardData(std::uint32_t slave, std::uint32_t address, std::uint8_t* buffer, std::uint32_t count) override;
    bool WriteBoardData(std::uint32_t address, const std::uint8_t* bytes, std::uint32_t count) override;
    void LogClientMessage(const char* text) override;

    // The client library's log function bound or not, and its lines.
    void BindClientLog(bool bound);
    std::vector<std::string> ClientLogLines() const;

    sim::vkr_board& Board() { return *m_board; }

private:
    enum class OpenState
    {
        kNotTried,
        kOpen,
        kFailed
    };

    // The state after the first board check (the firmware-version read).
    bool FirstAnswer();
    bool Present() const { return !m_board->path().empty(); }
    void Note(const std::string& text) const;

    std::shared_ptr<sim::vkr_board> m_board;
    mutable std::recursive_mutex m_lock;  // the board lock
    OpenState m_state = OpenState::kNotTried;
    bool m_logBound = true;
    std::vector<std::string> m_logLines;
};

// A simulated board of the variant plugged on the bus, with its access.
struct PluggedSimBoard
{
    std::shared_ptr<sim::vkr_board> board;
    std::unique_ptr<SimBoardAccess> access;
};
PluggedSimBoard PlugSimBoard(const VkrBoardVariant& variant);

}  // namespace reg::testing
