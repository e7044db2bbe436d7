/*
 * Hands register transfers to a simulated board and turns its answers into numeric error codes.
 * The board data methods cut long transfers into pieces and pass them through the single I2C
 * calls, which check length and presence. The open state is settled by the first check and shared
 * by both check methods. The methods lock the same mutex and call one another while holding it, so
 * it has to be recursive.
 */
#include "RegisterTranslator/SimBoardAccess.h"

#include <atomic>
#include <span>

#include "sim/vkr_board_config.h"
#include "tq/usb/sim_bus.h"

namespace reg::testing {

namespace {

std::uint32_t ClientCode(sim::i2c_answer answer)
{
    switch (answer) {
        case sim::i2c_answer::ack:
            return 0;
        case sim::i2c_answer::nack:
            return SimBoardAccess::kIoDevice;
        case sim::i2c_answer::timeout:
            return SimBoardAccess::kTimeout;
    }
    // Reached by a value outside the three answers, which counts as an I/O error.
    return SimBoardAccess::kIoDevice;
}

}  // namespace

SimBoardAccess::SimBoardAccess(std::shared_ptr<sim::vkr_board> board) : m_board(std::move(board)) {}

void SimBoardAccess::Note(const std::string& text) const
{
    tq::usb::sim_bus::instance().journal().note(text);
}

// Whether the board is present is looked up on the first call and remembered. A later change of
// presence does not alter the answer; CheckBoardOpen alone can turn a failed state into an open
// one.
bool SimBoardAccess::FirstAnswer()
{
    if (m_state == OpenState::kNotTried) m_state = Present() ? OpenState::kOpen : OpenState::kFailed;
    return m_state == OpenState::kOpen;
}

bool SimBoardAccess::CheckBoard()
{
    std::lock_guard lock(m_lock);
    const bool open = FirstAnswer();
    Note(open ? "board check" : "board check failed");
    return open;
}

bool SimBoardAccess::CheckBoardOpen()
{
    std::lock_guard lock(m_lock);
    // Tries again after a failure, which CheckBoard does not do. A board plugged in late is thus
    // found here, and CheckBoard succeeds from then on.
    if (!FirstAnswer() && Present()) m_state = OpenState::kOpen;
    const bool open = m_state == OpenState::kOpen;
    Note(open ? "board open" : "board open failed");
    if (!open) LogClientMessage("[ERR] USB Open Err");
    return open;
}

std::uint32_t SimBoardAccess::I2cWrite(std::uint32_t slave, std::uint32_t address, const std::uint8_t* bytes,
                                       std::uint32_t count)
{
    std::lock_guard lock(m_lock);
    // The length is tested before the presence, so a request of 0 bytes gives 87 even when the
    // board is absent.
    if (count < 1 || count > kMaxTransferBytes) return kInvalidParameter;
    if (!Present()) return kNotConnected;
    return ClientCode(m_board->i2c_write(static_cast<std::uint16_t>(slave), address, std::span(bytes, count)));
}

std::uint32_t SimBoardAccess::I2cRead(std::uint32_t slave, std::uint32_t address, std::uint8_t* buffer,
                                      std::uint32_t count, std::uint32_t /*timeoutMs*/)
{
    std::lock_guard lock(m_lock);
    if (count < 1 || count > kMaxTransferBytes) return kInvalidParameter;
    if (!Present()) return kNotConnected;
    return ClientCode(m_board->i2c_read(static_cast<std::uint16_t>(slave), address, std::span(buffer, count)));
}

void SimBoardAccess::LogWait(std::uint32_t milliseconds)
{
    std::lock_guard lock(m_lock);
    Note("wait " + std::to_string(milliseconds) + " ms");
}

// With pieces of at most 255 bytes, 600 bytes are read as 255, 255 and 90. The lock is held over
// all pieces, so no other transfer through this object comes between them. A count of 0 succeeds
// without a transfer, and after a failure the earlier pieces stay in the buffer.
bool SimBoardAccess::ReadBoardData(std::uint32_t slave, std::uint32_t address, std::uint8_t* buffer,
                                   std::uint32_t count)
{
    std::lock_guard lock(m_lock);
    for (std::uint32_t done = 0; done < count; done += kMaxTransferBytes) {
        const std::uint32_t piece = std::min(count - done, kMaxTransferBytes);
        if (I2cRead(slave, address + done, buffer + done, piece, kReadTimeoutMs) != 0) {
            LogClientMessage("[ERR] USB Read Err");
            return false;
        }
    }
    return true;
}

bool SimBoardAccess::WriteBoardData(std::uint32_t address, const std::uint8_t* bytes, std::uint32_t count)
{
    std::lock_guard lock(m_lock);
    for (std::uint32_t done = 0; done < count; done += kMaxTransferBytes) {
        const std::uint32_t piece = std::min(count - done, kMaxTransferBytes);
        // The slave comes from the board's configuration, as the caller gives none. Pieces written
        // before a failure are not taken back.
        if (I2cWrite(m_board->config().board_slave, address + done, bytes + done, piece) != 0) {
            LogClientMessage("[ERR] USB Write Err");
            return false;
        }
    }
    return true;
}

void SimBoardAccess::LogClientMessage(const char* text)
{
    std::lock_guard lock(m_lock);
    // While unbound, a line is neither kept nor noted in the journal.
    if (!m_logBound) return;
    m_logLines.emplace_back(text);
    Note(std::string("client log: ") + text);
}

void SimBoardAccess::BindClientLog(bool bound)
{
    std::lock_guard lock(m_lock);
    m_logBound = bound;
}

std::vector<std::string> SimBoardAccess::ClientLogLines() const
{
    std::lock_guard lock(m_lock);
    // Returns a copy made under the lock, so later log lines do not change what the caller holds.
    return m_logLines;
}

PluggedSimBoard PlugSimBoard(const VkrBoardVariant& variant)
{
    // Counts over the whole process, so each board gets its own serial, REGTEST-1, REGTEST-2 and
    // so on, even when tests run in several threads.
    static std::atomic<int> next{1};
    // The slave address decides the model: a variant with any address other than that of
    // kVkr610Variant gets the vkr210 configuration.
    const sim::vkr_board_config& config =
        variant.boardSlave == kVkr610Variant.boardSlave ? sim::vkr610_config : sim::vkr210_config;
    sim::vkr_board_options options;
    options.serial = "REGTEST-" + std::to_string(next++);
    PluggedSimBoard plugged;
    plugged.board = std::make_shared<sim::vkr_board>(config, options);
    tq::usb::sim_bus::instance().plug(plugged.board);
    // Board and access share ownership, so the board lives on while either the returned struct or
    // the access holds it.
    plugged.access = std::make_unique<SimBoardAccess>(plugged.board);
    return plugged;
}

}  // namespace reg::testing
