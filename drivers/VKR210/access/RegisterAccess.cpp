/*
 * Builds and tears down the objects that reach one device's board, and moves register bytes
 * through them. Initialize makes the board access first, because the grabber, translator and input
 * panel made after it are handed pointers or references to it. Register transfers need that board
 * and return kMissingOpen before Initialize has made one and again after Release. A write that
 * succeeds can also leave text lines in the translator's transport, depending on the transport's
 * dump mask.
 */
#include "access/RegisterAccess.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "RegisterTranslator/RegisterTranslatorHolder.h"
#include "board/CDLLCALL.h"
#include "grab/CGrab.h"
#include "oniutil/log.h"
#include "panel/CDialogGrab.h"
#include "panel/CDialogInput.h"

namespace {

// The client library moves at most 255 bytes per transfer: a longer range
// goes as `transfer`(offset, size) pieces at rising addresses; the first
// failing piece's code ends it.
template <class Transfer>
std::uint32_t TransferInPieces(std::uint32_t count, Transfer transfer)
{
    std::uint32_t code = 0;
    for (std::uint32_t done = 0; done < count && code == 0;) {
        // A count of 600 goes as 255 bytes at offset 0, 255 at 255 and 90 at 510. A count of 0
        // never enters the loop and returns 0, which callers take as success.
        const std::uint32_t piece = std::min(count - done, CBoardAccessIF::kMaxTransferBytes);
        code = transfer(done, piece);
        done += piece;
    }
    return code;
}

}  // namespace

RegisterAccess::RegisterAccess(const VkrBoardConfig& config, std::string driverFolder)
    : m_config(config), m_driverFolder(std::move(driverFolder))
{
}

RegisterAccess::~RegisterAccess()
{
    Release();
}

bool RegisterAccess::Initialize(std::uint32_t deviceIndex)
{
    // Release below takes this mutex again, which works only because it is recursive.
    Lock hold(m_deviceLock);
    const char* mask = m_config.logMasks.registerAccess;
    // A second initialisation must not free the board under the old grabber.
    Release();
    m_board.reset(new (std::nothrow) CDLLCALL(deviceIndex, m_driverFolder, m_config));
    if (!m_board) {
        xnLogError(mask, "Failed to create CDLLCALL");
        return false;
    }
    m_grabber.reset(new (std::nothrow) CGrab(*m_board, m_config));
    if (!m_grabber) {
        xnLogError(mask, "Failed to initialize CGrab");
        return false;
    }
    m_translator = std::make_shared<CRegisterTranslator>(m_board.get(), m_config.variant);
    if (m_translator->m_translator == nullptr) {
        m_translator->m_translator = new reg::CRegisterTranslator(m_translator->m_transport, m_translator->m_adjuster);
    }
    m_initialized = true;
    m_inputPanel.reset(new (std::nothrow)
                           CDialogInput(m_config, m_deviceLock, *m_board, m_translator, m_grabber.get()));
    if (!m_inputPanel) {
        xnLogError(mask, "Failed to allocate CDialogInput");
        return false;
    }
    if (!m_inputPanel->CreatePanels()) {
        xnLogError(mask, "Failed to initialize CDialogInput");
        return false;
    }
    return true;
}

void RegisterAccess::Release()
{
    Lock hold(m_deviceLock);
    // The panel goes first because it refers to the board and holds the translator and the
    // grabber's pointer. The board goes last because the grabber and translator were built on it.
    m_inputPanel.reset();
    m_grabber.reset();
    m_translator.reset();
    m_board.reset();
    m_initialized = false;
}

std::uint32_t RegisterAccess::WriteRegister(std::uint32_t slave, std::uint32_t address, const std::uint8_t* data,
                                            std::uint32_t count)
{
    if (!m_board) return CDLLCALL::kMissingOpen;
    const std::uint32_t code = TransferInPieces(count, [&](std::uint32_t done, std::uint32_t piece) {
        return m_board->I2cWrite(slave, address + done, data + done, piece);
    });
    // Dump lines follow only a transfer that succeeded as a whole. If a later piece fails, the
    // earlier ones have already been sent, yet no line is written for them.
    if (code != 0 || !m_translator) return code;
    reg::CPRICtrlCom& transport = *m_translator->m_transport;
    if ((transport.GetDumpMask() & reg::CPRICtrlCom::kDumpApiWrites) == 0) return code;
    // One line per byte: 0x0F written to 0x40010 gives "0fh", "00040010", then the constants 0 and
    // 8.
    for (std::uint32_t i = 0; i < count; ++i) {
        char line[64];
        const int length = std::snprintf(line, sizeof line, "RSCOPE_API   %02xh    %08x    %01d    %01d\n", data[i],
                                         address + i, 0, 8);
        // The bytes are already on the board, so a dump failure ends only the dump and the caller
        // still gets the transfer's code.
        if (!transport.WriteDump(line, static_cast<std::uint32_t>(length), reg::CPRICtrlCom::kDumpApiWrites)) {
            xnLogError(m_config.logMasks.registerAccess, "Def file write error");
            break;
        }
    }
    return code;
}

std::uint32_t RegisterAccess::ReadRegister(std::uint32_t slave, std::uint32_t address, std::uint8_t* data,
                                           std::uint32_t count, std::uint32_t timeoutMs)
{
    if (!m_board) return CDLLCALL::kMissingOpen;
    // The timeout is passed to each piece, so a 600-byte read may wait up to three times. After a
    // failure, the pieces already read remain in `data`.
    return TransferInPieces(count, [&](std::uint32_t done, std::uint32_t piece) {
        return m_board->I2cRead(slave, address + done, data + done, piece, timeoutMs);
    });
}

void RegisterAccess::ResetForIcfLoad()
{
    Lock hold(m_deviceLock);
    if (m_inputPanel) {
        m_inputPanel->ClearAll();
        m_inputPanel->ClearIntVariables();
        if (CDialogGrab* grabPanel = m_inputPanel->GetGrabPanel()) {
            grabPanel->GetGrabSetting().bitDepth = -1;
            // The grabber is given the setting again, so that the changed bit depth reaches it as
            // well as the panel.
            if (m_grabber) m_grabber->SetGrabSetting(grabPanel->GetGrabSetting());
        }
    }
    m_hiAddress = HiAddressSettings{};
    // With the fixed flag cleared, the next address formed for a non-zero channel loads the
    // HiAddress settings afresh.
    m_hiAddressFixed = false;
}
